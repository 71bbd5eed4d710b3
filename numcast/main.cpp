// NUMCAST: turns any file into a byte-list text, an array initialiser for source code.
//   numcast INPUT OUTPUT COUNT
#include "convert.hpp"
#include "screen.hpp"

#include "host/cli.hpp"
#include "host/console.hpp"
#include "host/fd.hpp"
#include "host/process.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kName = "numcast";

// The parameters are file names, so --help and --version count only as the single one: a
// file of that name can still be given as ./--help.
int run(int argc, char **argv) {
  if (argc == 2 && argv[1] == host::kHelpOption) {
    std::string text;
    for (const std::string &line : numcast::usage_lines())
      text += line + "\n";
    host::put_own(stdout, text);
    return host::kExitOk;
  }
  if (argc == 2 && argv[1] == host::kVersionOption) {
    std::fputs(host::version_line(kName).c_str(), stdout);
    return host::kExitOk;
  }
  if (argc < 4)
    return numcast::show_usage();
  return numcast::convert_file(argv[1], argv[2], argv[3]);
}

} // namespace

int main(int argc, char **argv) {
  host::start_run(argc, argv);
  host::ignore_file_size_signal();
  numcast::catch_interrupt_key();
  return host::finish_run(kName, run(argc, argv));
}
