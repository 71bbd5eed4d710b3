// PICBIND: packs 256-colour pictures into an image record file and lists its entries.
#include "host/cli.hpp"
#include "host/fd.hpp"
#include "host/process.hpp"
#include "picbind.hpp"

#include <string_view>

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

int run(int argc, char **argv) {
  host::Choice<Action> choice = host::choose_action<Action>(kTool, kLetters, argc, argv);
  if (choice.chosen == nullptr)
    return choice.status;
  bool compress = std::string_view(argv[1]).find(kCompressLetter) != std::string_view::npos;
  switch (choice.chosen->action) {
  case Action::create:
    return picbind::create_record_with_picture(argv[3], argv[2], compress);
  case Action::add:
    return picbind::add_picture(argv[3], argv[2], compress);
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
