// MAPBIND: joins a MAP file and a TILE file into one entry of a map record file.
//   mapbind <option> <TILE file> <MAP file> <record file>
#include "mapbind.hpp"

#include "host/cli.hpp"
#include "host/fd.hpp"
#include "host/process.hpp"

namespace {

enum class Action { create_and_add, add };

constexpr host::OptionLetter<Action> kLetters[] = {
    {'n', Action::create_and_add, 3},
    {'a', Action::add, 3},
};

constexpr host::RecordTool kTool{"mapbind", " MAP,TILE(KTZ Editor) file converter  ",
                                 mapbind::usage_text, "usage: mapbind -n|-a TILE MAP RECORD\n"};

int run(int argc, char **argv) {
  host::Choice<Action> choice = host::choose_action<Action>(kTool, kLetters, argc, argv);
  if (choice.chosen == nullptr)
    return choice.status;
  const mapbind::Names names{argv[2], argv[3], argv[4]};
  mapbind::Inputs inputs;
  if (int status = mapbind::open_inputs(names, inputs))
    return status;
  if (int status = mapbind::check_inputs(names, inputs))
    return status;
  if (choice.chosen->action == Action::create_and_add)
    return mapbind::create_record(names, inputs);
  return mapbind::add_record(names, inputs);
}

} // namespace

int main(int argc, char **argv) {
  host::start_run(argc, argv);
  host::ignore_file_size_signal();
  return host::finish_run(kTool.name, run(argc, argv));
}
