// TUNEBIND: packs MOD and WAV files into a sound record file, one entry a run.
#include "sound_tool.hpp"

#include "host/fd.hpp"
#include "host/status.hpp"

#include <cstring>

namespace {

enum class Action { create, add_mod, add_wav };

struct Option {
  char letter;
  Action action;
};

// In order of precedence: the first letter found in the option argument acts, wherever it stands.
constexpr Option kOptions[] = {
    {'n', Action::create},
    {'a', Action::add_mod},
    {'w', Action::add_wav},
};

const Option *chosen_option(const char *argument) {
  for (const Option &option : kOptions)
    if (std::strchr(argument, option.letter) != nullptr)
      return &option;
  return nullptr;
}

int run(Action action, const tunebind::Paths &paths) {
  switch (action) {
  case Action::create:
    return tunebind::Make_rec_file(paths);
  case Action::add_mod:
    return tunebind::Add_ROL(paths, tunebind::Kind::mod);
  case Action::add_wav:
    return tunebind::Add_ROL(paths, tunebind::Kind::wav);
  }
  return host::kExitFailed;
}

} // namespace

int main(int argc, char **argv) {
  host::ignore_file_size_signal();
  tunebind::print_banner();
  if (argc < 2) {
    tunebind::helper();
    return host::kExitOk;
  }
  const Option *option = chosen_option(argv[1]);
  if (option == nullptr)
    return host::kExitOk;
  if (argc < 4) {
    tunebind::helper();
    return host::kExitFailed;
  }
  return run(option->action, tunebind::Paths{argv[2], argv[3]});
}
