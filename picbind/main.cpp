// PICBIND: packs 256-colour pictures into an image record file and lists its entries.
#include "host/cli.hpp"
#include "host/fd.hpp"
#include "host/process.hpp"
#include "picbind.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Action { create, add, list };

constexpr host::OptionLetter<Action> kLetters[] = {
    {'n', Action::create, 2},
    {'a', Action::add, 2},
    {'l', Action::list, 1},
};
// Combines with n and a; no action of its own.
constexpr char kCompressLetter = 'c';

constexpr host::RecordTool kTool{"picbind", " SPR,DAT file converter  ", picbind::usage_text,
                                 "usage: picbind -n[c]|-a[c] PICTURE RECORD, picbind -l RECORD\n"};

constexpr std::string_view kNameOption = "--name";
constexpr const char *kNameMissing = "OPTION error :--name takes a code name...\n";

// Takes --name NAME (or --name=NAME) out of the command line, wherever it stands, so that the
// option letters and file names are read as they always were. False when it has no value.
bool take_name(std::vector<char *> &words, std::optional<std::string> &name) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word.starts_with(std::string(kNameOption) + "=")) {
      name = std::string(word.substr(kNameOption.size() + 1));
      words.erase(words.begin() + static_cast<long>(i));
      return true;
    }
    if (word == kNameOption) {
      if (i + 1 >= words.size())
        return false;
      name = std::string(words[i + 1]);
      words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
      return true;
    }
  }
  return true;
}

int run(int all_argc, char **all_argv) {
  std::vector<char *> words(all_argv, all_argv + all_argc);
  std::optional<std::string> name;
  if (!take_name(words, name)) {
    host::print_banner(kTool);
    host::fail(kNameMissing);
    host::print_usage(kTool);
    return host::kExitFailed;
  }
  words.push_back(nullptr);
  int argc = static_cast<int>(words.size()) - 1;
  char **argv = words.data();
  host::Choice<Action> choice = host::choose_action<Action>(kTool, kLetters, argc, argv);
  if (choice.chosen == nullptr)
    return choice.status;
  bool compress = std::string_view(argv[1]).find(kCompressLetter) != std::string_view::npos;
  switch (choice.chosen->action) {
  case Action::create:
    return picbind::create_record_with_picture(argv[3], argv[2], compress, name);
  case Action::add:
    return picbind::add_picture(argv[3], argv[2], compress, name);
  case Action::list:
    return picbind::list_pictures(argv[2]);
  }
  return host::kExitFailed;
}

} // namespace

int main(int argc, char **argv) {
  host::start_run(argc, argv);
  host::ignore_file_size_signal();
  return host::finish_run(kTool.name, run(argc, argv));
}
