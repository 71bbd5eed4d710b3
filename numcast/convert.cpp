#include "convert.hpp"

#include "byte_list.hpp"
#include "screen.hpp"

#include "host/console.hpp"
#include "host/dos_error.hpp"
#include "host/fd.hpp"
#include "host/status.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace numcast {

namespace {

// Fixed buffers: memory stays the same whatever the input's size.
std::array<std::uint8_t, kInBlockBytes> in_block;
// One block plus room for the step that crosses its end.
std::array<char, kOutBlockBytes + kMaxStepText> out_block;

struct Out_text {
  int fd;
  std::size_t fill = 0;
};

bool Write_full_block(Out_text &text) {
  if (!host::write_all(text.fd, out_block.data(), kOutBlockBytes))
    return false;
  text.fill -= kOutBlockBytes;
  std::memmove(out_block.data(), out_block.data() + kOutBlockBytes, text.fill);
  return true;
}

bool Put_text(Out_text &text, std::string_view s) {
  for (char c : s) {
    out_block[text.fill++] = c;
    if (text.fill >= kOutBlockBytes && !Write_full_block(text))
      return false;
  }
  return true;
}

bool Put_bytes(Out_text &text, Line_count &count, const std::uint8_t *in, std::size_t n) {
  while (n > 0) {
    std::size_t room = (kOutBlockBytes - text.fill) / kMaxStepText;
    std::size_t step = std::min(n, std::max<std::size_t>(room, 1));
    text.fill += Put_values(count, in, step, out_block.data() + text.fill);
    in += step;
    n -= step;
    if (text.fill >= kOutBlockBytes && !Write_full_block(text))
      return false;
  }
  return true;
}

bool Write_rest(Out_text &text) {
  return host::write_all(text.fd, out_block.data(), text.fill);
}

int Write_failed() {
  return Stop(Site::write_output, host::dos_error(errno, host::DosOp::write));
}

// Every byte up to in_size, as measured after the output was created. A read that finds no
// byte (the file was cut short meanwhile) stops the run; the text of the bytes read before it
// may still be in the buffer and is lost, as with any stop.
int Put_list(int in, std::int64_t in_size, Line_count &count, Out_text &text) {
  if (!Put_text(text, kOpenText))
    return Write_failed();
  for (std::int64_t left = in_size; left > 0;) {
    auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, kInBlockBytes));
    long long got = host::read_full(in, in_block.data(), want);
    if (got < 0)
      return Stop(Site::read_input, host::dos_error(errno, host::DosOp::read));
    if (!Put_bytes(text, count, in_block.data(), static_cast<std::size_t>(got)))
      return Write_failed();
    if (static_cast<std::size_t>(got) < want)
      return Stop(Site::read_input, host::kDosReadPastEnd);
    left -= got;
  }
  if (!Put_text(text, kCloseText))
    return Write_failed();
  return host::kExitOk;
}

// The text is formatted and written by this one thread. Put_list_overlapped formats on a
// second one meanwhile; on the machines measured so far the wake-ups between the two and the
// copy of every block from the other processor's cache cost more than the overlap saves, so it
// is not used.
int Put_whole_list(int in, std::int64_t in_size, Line_count &count, Out_text &text) {
  return Put_list(in, in_size, count, text);
}

// True when output_name already names the file open as input, by whatever path.
bool Names_input(int input, const std::string &output_name) {
  struct stat in {};
  struct stat out {};
  return ::fstat(input, &in) == 0 && ::stat(output_name.c_str(), &out) == 0 &&
         in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

int Not_found(const std::string &input_name) {
  Sound_alarm();
  Put_line(input_name, kNotFound);
  return host::kExitFailed;
}

int Show_summary(const Line_count &count, std::int64_t in_size) {
  for (const std::string &line : Summary_lines(count.per_line, in_size, count.total))
    if (!Put_line(line))
      return Stop(Site::console, host::dos_error(errno, host::DosOp::write));
  return host::kExitOk;
}

} // namespace

int Show_usage() {
  std::string rule = host::cp437_run(host::kCpLine, 77);
  for (std::string_view line :
       {std::string_view(rule), kTitle, std::string_view(rule), kUsage, std::string_view(rule)})
    Put_line(line);
  return host::kExitOk;
}

std::array<std::string, 3> Summary_lines(std::int16_t per_line, std::int64_t in_size,
                                         std::int64_t total) {
  return {std::string(kCutLabel) + std::to_string(per_line),
          std::string(kSizeLabel) + std::to_string(in_size),
          std::string(kTotalLabel) + std::to_string(total)};
}

int Convert_file(const std::string &input_name, const std::string &output_name,
                 std::string_view count_text) {
  Line_count count;
  count.per_line = Read_per_line(count_text);
  host::Fd input = host::open_input(input_name);
  if (!input)
    return Not_found(input_name);
  if (Names_input(input.get(), output_name)) {
    Put_line(output_name, kIsTheInput);
    return host::kExitFailed;
  }
  host::Fd output(::open(output_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!output)
    return Stop(Site::create_output, host::dos_error(errno, host::DosOp::open_or_create));
  std::int64_t in_size = host::file_size(input.get());
  if (in_size < 0)
    return Stop(Site::measure_input, host::dos_error(errno, host::DosOp::read));
  Out_text text{output.get()};
  if (int status = Put_whole_list(input.get(), in_size, count, text); status != host::kExitOk)
    return status;
  if (!input.close())
    return Stop(Site::close_input, host::dos_error(errno, host::DosOp::close));
  if (!Write_rest(text))
    return Write_failed();
  if (!output.close())
    return Stop(Site::close_output, host::dos_error(errno, host::DosOp::close));
  return Show_summary(count, in_size);
}

} // namespace numcast
