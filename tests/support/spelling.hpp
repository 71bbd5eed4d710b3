// The paths a test gives the programs, spelled again as a Windows user types them, when the
// programs under test are the Windows build's and TEST_PATH_SPELLING asks for it:
//   dot    ".\R.REC", "\tmp\x\R.REC"       (a root without its drive)
//   up     "..\t\R.REC", "Z:\tmp\x\R.REC"  (out of the folder and back in)
//   drive  "Z:\tmp\t\R.REC"                 (every path whole, with its drive)
//   long   "\\?\Z:\tmp\t\R.REC"             (every path whole, past the 260 limit)
//   mixed  each run of a test the next of these, or the paths as the test gave them, in
//          turn from a place that the test's name sets (one pass of the harness meets them all)
// Each program's own grammar says which arguments are paths. What the program prints is
// given back with each spelling turned into the name the test gave, so that every row's
// expected output holds for each spelling.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct Spelled {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> back; // spelled, as the test gave it
};

// The spelling asked for the next run ("" for none, and always under Linux's own programs).
std::string path_spelling();

// args of program, run in the folder cwd (empty: the current one), in that spelling.
Spelled spell_paths(const std::string &program, const std::vector<std::string> &args,
                    const std::string &cwd, const std::string &spelling);
// text with every spelled path given back as the test gave it.
std::string unspell(std::string text, const Spelled &spelled);

} // namespace testing_support
