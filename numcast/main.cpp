// NUMCAST: turns any file into a byte-list text, an array initialiser for source code.
//   numcast INPUT OUTPUT COUNT
#include "convert.hpp"
#include "screen.hpp"

#include "host/fd.hpp"

int main(int argc, char **argv) {
  host::ignore_file_size_signal();
  numcast::Catch_interrupt_key();
  if (argc < 4)
    return numcast::Show_usage();
  return numcast::Convert_file(argv[1], argv[2], argv[3]);
}
