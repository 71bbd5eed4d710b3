// MAPBIND: joins a MAP file and a TILE file into one entry of a map record file.
//   mapbind <option> <TILE file> <MAP file> <record file>
#include "map_bind.hpp"

#include "host/fd.hpp"
#include "host/status.hpp"

int main(int argc, char **argv) {
  host::ignore_file_size_signal();
  mapbind::Print_banner();
  if (argc < 2) {
    mapbind::Help();
    return host::kExitOk;
  }
  mapbind::Action action = mapbind::pick_action(argv[1]);
  if (action == mapbind::Action::none)
    return host::kExitOk;
  if (argc < 5) {
    mapbind::Help();
    return host::kExitFailed;
  }
  const mapbind::Names names{argv[2], argv[3], argv[4]};
  mapbind::Inputs inputs;
  if (int status = mapbind::open_inputs(names, inputs))
    return status;
  if (int status = mapbind::check_inputs(names, inputs))
    return status;
  if (action == mapbind::Action::create_and_add)
    return mapbind::create_record(names, inputs);
  return mapbind::add_record(names, inputs);
}
