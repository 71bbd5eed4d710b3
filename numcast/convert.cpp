#include "convert.hpp"

#include "byte_list.hpp"
#include "screen.hpp"

#include "host/console.hpp"
#include "host/dos_error.hpp"
#include "host/fd.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace numcast {

namespace {

// Fixed buffers: memory stays the same whatever the input's size.
std::array<std::uint8_t, kInBlockBytes> in_block;
// One block plus room for the step that crosses its end.
std::array<char, kOutBlockBytes + kMaxStepText> out_block;

struct OutText {
  int fd;
  std::size_t fill = 0;
};

bool write_full_block(OutText &text) {
  if (!host::write_all(text.fd, out_block.data(), kOutBlockBytes))
    return false;
  text.fill -= kOutBlockBytes;
  std::memmove(out_block.data(), out_block.data() + kOutBlockBytes, text.fill);
  return true;
}

bool put_text(OutText &text, std::string_view s) {
  for (char c : s) {
    out_block[text.fill++] = c;
    if (text.fill >= kOutBlockBytes && !write_full_block(text))
      return false;
  }
  return true;
}

bool put_bytes(OutText &text, LineCount &count, const std::uint8_t *in, std::size_t n) {
  while (n > 0) {
    std::size_t room = (kOutBlockBytes - text.fill) / kMaxStepText;
    std::size_t step = std::min(n, std::max<std::size_t>(room, 1));
    text.fill += put_values(count, in, step, out_block.data() + text.fill);
    in += step;
    n -= step;
    if (text.fill >= kOutBlockBytes && !write_full_block(text))
      return false;
  }
  return true;
}

bool write_rest(OutText &text) {
  return host::write_all(text.fd, out_block.data(), text.fill);
}

int stop_on_write_failure() {
  return stop_run(Site::write_output, host::dos_error(errno, host::DosOp::write));
}

// Every byte up to in_size, as measured after the output was created. A read that finds no
// byte (the file was cut short meanwhile) stops the run; the text of the bytes read before it
// may still be in the buffer and is lost, as with any stop.
int put_list(int in, std::int64_t in_size, LineCount &count, OutText &text) {
  if (!put_text(text, kOpenText))
    return stop_on_write_failure();
  for (std::int64_t left = in_size; left > 0;) {
    auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, kInBlockBytes));
    long long got = host::read_full(in, in_block.data(), want);
    if (got < 0)
      return stop_run(Site::read_input, host::dos_error(errno, host::DosOp::read));
    if (!put_bytes(text, count, in_block.data(), static_cast<std::size_t>(got)))
      return stop_on_write_failure();
    if (static_cast<std::size_t>(got) < want)
      return stop_run(Site::read_input, host::kDosReadPastEnd);
    left -= got;
  }
  if (!put_text(text, kCloseText))
    return stop_on_write_failure();
  return host::kExitOk;
}

int report_not_found(const std::string &input_name) {
  sound_alarm();
  put_line(input_name, kNotFound);
  return host::kExitFailed;
}

int show_summary(const LineCount &count, std::int64_t in_size) {
  for (const std::string &line : summary_lines(count.per_line, in_size, count.total))
    if (!put_line(line))
      return stop_run(Site::console, host::dos_error(errno, host::DosOp::write));
  return host::kExitOk;
}

} // namespace

std::array<std::string, 5> usage_lines() {
  std::string rule = host::cp437_run(host::kCpLine, 77);
  return {rule, std::string(kTitle), rule, std::string(kUsage), rule};
}

int show_usage() {
  for (const std::string &line : usage_lines())
    put_line(line);
  return host::kExitOk;
}

std::array<std::string, 3> summary_lines(std::int16_t per_line, std::int64_t in_size,
                                         std::int64_t total) {
  return {std::string(kCutLabel) + std::to_string(per_line),
          std::string(kSizeLabel) + std::to_string(in_size),
          std::string(kTotalLabel) + std::to_string(total)};
}

int convert_file(const std::string &input_name, const std::string &output_name,
                 std::string_view count_text) {
  LineCount count;
  count.per_line = read_per_line(count_text);
  // A pipe is read to its end beside the output first, so that its size is known.
  host::Fd input = host::open_input(input_name, host::spool_dir_for(output_name)).fd;
  if (!input)
    return report_not_found(input_name);
  if (host::names_same_file(input.get(), output_name)) {
    put_line(output_name, kIsTheInput);
    return host::kExitFailed;
  }
  host::Fd output = host::create_truncated(output_name);
  if (!output)
    return stop_run(Site::create_output, host::dos_error(errno, host::DosOp::open_or_create));
  std::int64_t in_size = host::file_size(input.get());
  if (in_size < 0)
    return stop_run(Site::measure_input, host::dos_error(errno, host::DosOp::read));
  OutText text{output.get()};
  if (int status = put_list(input.get(), in_size, count, text); status != host::kExitOk)
    return status;
  if (!input.close())
    return stop_run(Site::close_input, host::dos_error(errno, host::DosOp::close));
  if (!write_rest(text))
    return stop_on_write_failure();
  if (!output.close())
    return stop_run(Site::close_output, host::dos_error(errno, host::DosOp::close));
  return show_summary(count, in_size);
}

} // namespace numcast
