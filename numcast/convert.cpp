#include "convert.hpp"

#include "byte_list.hpp"
#include "piece_ring.hpp"
#include "screen.hpp"
#include "text_blocks.hpp"
#include "writeback.hpp"

#include "host/console.hpp"
#include "host/dos_error.hpp"
#include "host/fd.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"
#include "host/threads.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace numcast {

namespace {

// Fixed buffers: memory stays the same whatever the input's size.
PieceRing ring;
// The block of a conversion made on one thread.
Block lone_block;

// Inputs up to this size are converted on one thread: a second one would not pay for its
// start.
constexpr std::int64_t kOneThreadInput = 4 * kInBlockBytes;

// The output, written block by block and sent on to the disk as it grows.
struct OutText {
  explicit OutText(int out) : fd(out), writeback(out) {}
  int fd;
  std::uint64_t written = 0;
  Writeback writeback;
};

bool write_block(OutText &out, const Block &block) {
  if (!host::write_all(out.fd, block.text.data(), kOutBlockBytes))
    return false;
  out.written += kOutBlockBytes;
  out.writeback.written(out.written);
  return true;
}

int stop_on_write_failure() {
  return stop_run(Site::write_output, host::dos_error(errno, host::DosOp::write));
}

// How the input's reading ended: a read that failed or an input cut short stops the run.
int stop_on_ending(Ending ending, int read_error) {
  switch (ending) {
  case Ending::read_failed:
    return stop_run(Site::read_input, host::dos_error(read_error, host::DosOp::read));
  case Ending::input_ended:
    return stop_run(Site::read_input, host::kDosReadPastEnd);
  case Ending::done:
    break;
  }
  return host::kExitOk;
}

void join_all(std::vector<std::thread> &threads) {
  for (std::thread &thread : threads)
    thread.join();
}

// Writes every whole block the formatting threads hand over, on this thread, so that the
// interrupt key never cuts a write short. Every block of a stopped text before the stop is
// written first, as on one thread. The last block is left for the caller, which writes it
// once the input is closed.
int write_blocks_made_beside(std::vector<std::thread> &formatters, OutText &out, LineCount &count,
                             const Block *&last) {
  out.writeback.start_thread();
  while (const Block *block = ring.next()) {
    if (!write_block(out, *block)) {
      int error = errno;
      ring.quit();
      join_all(formatters);
      out.writeback.stop();
      errno = error;
      return stop_on_write_failure();
    }
    ring.release();
  }
  join_all(formatters);
  out.writeback.stop();
  count.total = ring.values();
  last = &ring.last();
  return stop_on_ending(ring.ending(), ring.error());
}

// Formatting threads, one fewer than the processors this process may use: the writing
// thread keeps one. None when the machine has no room or no thread could be made.
std::vector<std::thread> start_formatters(int in, std::int64_t in_size, std::int16_t per_line) {
  std::vector<std::thread> formatters;
  int wanted = std::min(host::usable_processors() - 1, kMaxFormatters);
  if (in_size <= kOneThreadInput || wanted < 1)
    return formatters;
  ring.start(in, in_size, per_line);
  for (int buffer = 0; buffer < wanted; ++buffer) {
    std::thread formatter =
        host::start_signal_free_thread([buffer] { ring.format_pieces(buffer); });
    if (!formatter.joinable())
      break;
    formatters.push_back(std::move(formatter));
  }
  return formatters;
}

int write_blocks_made_here(TextMaker &maker, OutText &out, const Block *&last) {
  lone_block.size = 0;
  while (maker.fill(lone_block)) {
    if (!write_block(out, lone_block))
      return stop_on_write_failure();
    carry_over(lone_block, lone_block);
  }
  last = &lone_block;
  return stop_on_ending(maker.ending(), maker.error());
}

// The text of the input's first in_size bytes, all but its last block written; the
// formatting runs beside the writing where the machine has processors for it.
int write_blocks(int in, std::int64_t in_size, LineCount &count, OutText &out, const Block *&last) {
  std::vector<std::thread> formatters = start_formatters(in, in_size, count.per_line);
  if (!formatters.empty())
    return write_blocks_made_beside(formatters, out, count, last);
  TextMaker maker(in, in_size, count);
  return write_blocks_made_here(maker, out, last);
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
  const Block *last = nullptr;
  OutText text(output.get());
  if (int status = write_blocks(input.get(), in_size, count, text, last); status != host::kExitOk)
    return status;
  if (!input.close())
    return stop_run(Site::close_input, host::dos_error(errno, host::DosOp::close));
  if (!host::write_all(output.get(), last->text.data(), last->size))
    return stop_on_write_failure();
  if (!output.close())
    return stop_run(Site::close_output, host::dos_error(errno, host::DosOp::close));
  return show_summary(count, in_size);
}

} // namespace numcast
