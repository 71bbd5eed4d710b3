// Every kind of add of the three record tools, as a table: how to build the record file that
// the add starts from, how to make its input, and how to read what it adds back.
#pragma once

#include "support/files.hpp"
#include "support/run.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace reliability {

struct AddKind {
  const char *name;
  const char *tool;
  // Builds "REC" in the folder as it stands before the add.
  void (*prepare)(const testing_support::TempDir &dir);
  // Writes the add's input files (about `size` bytes in all) and returns the add's arguments;
  // the record file is always the last one.
  std::vector<std::string> (*make_add)(const testing_support::TempDir &dir, std::size_t size,
                                       std::uint32_t seed);
  // What the add's entry must hold, from its input files (the same arguments).
  std::string (*expected_entry)(const testing_support::TempDir &dir,
                                const std::vector<std::string> &args);
  // The entries of the section that this kind adds to, and whether the whole file is
  // consistent by its layout (counters match the entries, nothing cut off).
  std::vector<std::string> (*entries)(const std::string &file);
  bool (*consistent)(const std::string &file);
  // Largest input that the kind takes (the map tool's blocks are 16-bit counts).
  std::size_t max_input;
  // The add makes the record file anew (option n) instead of adding to it.
  bool makes_new_file = false;
};

const std::vector<AddKind> &add_kinds();
// The kinds that make a new record file over an existing one, one per tool.
const std::vector<AddKind> &new_file_kinds();

// Standard input for a run of the kind's tool (the image tool asks for a code name).
std::string typed_for(const AddKind &kind);

testing_support::RunResult run_add(const AddKind &kind, const testing_support::TempDir &dir,
                                   const std::vector<std::string> &args,
                                   long long file_size_limit = -1);

} // namespace reliability
