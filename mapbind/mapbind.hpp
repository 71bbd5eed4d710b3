// The tool's operations: choosing the option, opening and checking the two inputs, and
// writing an entry into a new record file or at the end of an existing one. Each operation
// prints its own failure line and hands back the exit status.
#pragma once

#include "formats/map_record.hpp"

#include "host/fd.hpp"

#include <string>

namespace mapbind {

using formats::map::MapHead;
using formats::map::TileHead;

// As given on the command line: the TILE file, the MAP file, the record file.
struct Names {
  std::string tile;
  std::string map;
  std::string record;
};

struct Inputs {
  host::Fd map;
  host::Fd tile;
  MapHead map_head;
  TileHead tile_head;
};

std::string usage_text();

int open_inputs(const Names &names, Inputs &inputs);
int check_inputs(const Names &names, Inputs &inputs);

// n: a new record file, the signature and the entry, replaces any file of that name once whole.
int create_record(const Names &names, const Inputs &inputs);
// a: the entry appended to an existing record file, whole or not at all.
int add_record(const Names &names, const Inputs &inputs);

} // namespace mapbind
