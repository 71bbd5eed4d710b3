// PICBIND: packs 256-colour pictures into an image record file and lists its entries.
#include "host/console.hpp"
#include "host/fd.hpp"
#include "host/status.hpp"
#include "picbind.hpp"

#include <cstdio>
#include <string_view>

namespace {

enum class Action { create, add, list };

// Option letters in precedence order: the first one found in the option argument acts.
struct OptionLetter {
  char letter;
  Action action;
  int files; // file names the action needs after the option argument
};
constexpr OptionLetter kActions[] = {
    {'n', Action::create, 2},
    {'a', Action::add, 2},
    {'l', Action::list, 1},
};
constexpr char kCompressLetter = 'c';

int run(int argc, char **argv) {
  host::put_own(stdout, host::record_banner(" SPR,DAT file converter  "));
  if (argc < 2) {
    picbind::helper();
    return host::kExitOk;
  }
  std::string_view option = argv[1];
  bool comp = option.find(kCompressLetter) != std::string_view::npos;
  for (const OptionLetter &entry : kActions) {
    if (option.find(entry.letter) == std::string_view::npos)
      continue;
    if (argc < 2 + entry.files) {
      picbind::helper();
      return host::kExitFailed;
    }
    switch (entry.action) {
    case Action::create:
      return picbind::Add_IMG(argv[3], argv[2], comp, true);
    case Action::add:
      return picbind::Add_IMG(argv[3], argv[2], comp, false);
    case Action::list:
      return picbind::IMG_VIEW(argv[2]);
    }
  }
  return host::kExitOk;
}

} // namespace

int main(int argc, char **argv) {
  host::ignore_file_size_signal();
  int status = run(argc, argv);
  if (std::fflush(stdout) != 0 && status == host::kExitOk)
    status = host::kExitFailed;
  return status;
}
