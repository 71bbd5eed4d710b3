// TUNEBIND: packs MOD and WAV files into a sound record file, one entry a run.
#include "tunebind.hpp"

#include "host/cli.hpp"
#include "host/fd.hpp"
#include "host/process.hpp"

namespace {

enum class Action { create, add_mod, add_wav };

constexpr host::OptionLetter<Action> kLetters[] = {
    {'n', Action::create, 2},
    {'a', Action::add_mod, 2},
    {'w', Action::add_wav, 2},
};

constexpr host::RecordTool kTool{"tunebind", " MOD,WAV file manager ", tunebind::usage_text,
                                 "usage: tunebind -n|-a|-w INPUT RECORD\n"};

int run(int argc, char **argv) {
  host::Choice<Action> choice = host::choose_action<Action>(kTool, kLetters, argc, argv);
  // Without a chosen action the status is already settled, and argv[2] and argv[3] must not be
  // read.
  if (choice.chosen == nullptr)
    return choice.status;
  // argv[1] holds the option, so the input comes second and the record third, as in the usage
  // line.
  const tunebind::Paths paths{argv[2], argv[3]};
  switch (choice.chosen->action) {
  case Action::create:
    return tunebind::create_record_with_melody(paths);
  case Action::add_mod:
    return tunebind::add_entry(paths, tunebind::Kind::mod);
  case Action::add_wav:
    return tunebind::add_entry(paths, tunebind::Kind::wav);
  }
  // Reached only by an Action without a case above, which then ends as a failure.
  return host::kExitFailed;
}

} // namespace

int main(int argc, char **argv) {
  host::start_run(argc, argv);
  // Has to come before run, which does the writing, so that the setting covers the whole record
  // update.
  host::ignore_file_size_signal();
  return host::finish_run(kTool.name, run(argc, argv));
}
