#include "picbind.hpp"

#include "formats/image_record.hpp"
#include "formats/picture.hpp"
#include "formats/zero_run.hpp"
#include "host/cli.hpp"
#include "host/console.hpp"
#include "host/fd.hpp"
#include "host/le.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace picbind {

using namespace formats::image;
using formats::zero_run::Encoder;

namespace msg {
// The tool's own lines.
constexpr const char *kImgNotFound = "IMG error :%s file not found...\n";
constexpr const char *kCompressed = "Image compressed......\n";
constexpr const char *kRecNotFound = "REC error :%s file not found...\n";
constexpr const char *kEnterMessage = "Enter message for %s file(10):";
constexpr const char *kOldImages = "old Image(s)  :%d \n";
constexpr const char *kRecord = "RECORD N:%d   /CODE NAME:%s\n";
constexpr const char *kDataCompress = "**DATA COMPRESS**\n";
// Failures the tool reports beyond those, in the same style.
constexpr const char *kImgUnreadable = "IMG error :%s cannot be read (%s)...\n";
constexpr const char *kImgTooShort = "IMG error :%s is shorter than 4 bytes, cannot compress...\n";
constexpr const char *kImgTooLarge = "IMG error :%s is too large for a record...\n";
constexpr const char *kTmpFailed = "TMP error :%s cannot be written (%s)...\n";
constexpr const char *kNoCodeName = "REC error :%s not changed, no code name was typed...\n";
constexpr const char *kRecCannotCreate = "REC error :%s cannot be created (%s)...\n";
constexpr const char *kRecCannotLock = "REC error :%s cannot be locked (%s)...\n";
constexpr const char *kRecCannotRecover =
    "REC error :%s cannot be restored after an interrupted add (%s)...\n";
constexpr const char *kRecTooShort = "REC error :%s is shorter than 4380 bytes...\n";
constexpr const char *kRecFull = "REC error :%s holds %d images, no more fit...\n";
constexpr const char *kRecWriteFailed = "REC error :%s write failed (%s), left as it was...\n";
constexpr const char *kRecEndsEarly = "REC error :%s ends before record %d is whole...\n";
} // namespace msg

constexpr const char *kTempName = "VELMORAK.$$$";

namespace {

using host::fail;

const char *reason() {
  return std::strerror(errno);
}

int lock_failed(const host::RecordLock &lock, const std::string &record) {
  return fail(lock.failed_step() == host::RecordLock::Step::lock ? msg::kRecCannotLock
                                                                 : msg::kRecCannotRecover,
              record.c_str(), reason());
}

constexpr std::size_t kChunk = 64 * 1024;

// Reads one blank-delimited word from standard input, as formatted input with "%s" does.
bool read_code_name(std::string &name) {
  int c;
  do {
    c = std::getchar();
  } while (c != EOF && std::isspace(c));
  if (c == EOF)
    return false;
  name.clear();
  while (c != EOF && !std::isspace(c)) {
    if (name.size() < kCodeNameSize)
      name.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  return true;
}

bool ask_code_name(const std::string &picture, std::string &name) {
  std::printf(msg::kEnterMessage, picture.c_str());
  std::fflush(stdout);
  return read_code_name(name);
}

enum class Encoded { ok, read_failed, write_failed };

// Copies the picture's x and y size, then encodes its remaining `count` bytes, from `in` to `out`.
Encoded encode_picture(int in, int out, long long count) {
  static std::array<std::uint8_t, kChunk> raw;
  static std::array<std::uint8_t, Encoder::max_output(kChunk)> coded;
  std::uint8_t xy[formats::picture::kHeadSize];
  if (host::read_full(in, xy, sizeof xy) != static_cast<long long>(sizeof xy))
    return Encoded::read_failed;
  if (!host::write_all(out, xy, sizeof xy))
    return Encoded::write_failed;
  Encoder encoder;
  while (count > 0) {
    std::size_t want =
        count < static_cast<long long>(kChunk) ? static_cast<std::size_t>(count) : kChunk;
    long long got = host::read_full(in, raw.data(), want);
    if (got <= 0) {
      if (got == 0)
        errno = EIO; // the picture shrank while it was read
      return Encoded::read_failed;
    }
    std::size_t n = encoder.feed(raw.data(), static_cast<std::size_t>(got), coded.data());
    if (!host::write_all(out, coded.data(), n))
      return Encoded::write_failed;
    count -= got;
  }
  std::size_t n = encoder.finish(coded.data());
  return host::write_all(out, coded.data(), n) ? Encoded::ok : Encoded::write_failed;
}

// Compresses the picture into the temporary file and opens that in its place. The file is
// written under a fresh name and renamed into place, so a link planted under the temporary
// name is replaced, never written through.
host::Fd compress_picture(host::Fd picture, const std::string &picture_name) {
  long long size = host::file_size(picture.get());
  if (size < static_cast<long long>(formats::picture::kHeadSize)) {
    fail(msg::kImgTooShort, picture_name.c_str());
    return {};
  }
  host::ReplaceTxn temp;
  if (!temp.begin(kTempName)) {
    fail(msg::kTmpFailed, kTempName, reason());
    return {};
  }
  switch (encode_picture(picture.get(), temp.fd(),
                         size - static_cast<long long>(formats::picture::kHeadSize))) {
  case Encoded::ok:
    break;
  case Encoded::read_failed:
    fail(msg::kImgUnreadable, picture_name.c_str(), reason());
    return {};
  case Encoded::write_failed:
    fail(msg::kTmpFailed, kTempName, reason());
    return {};
  }
  picture.reset();
  // Read back through a descriptor of our own: another run may rename its file over the
  // name before we would open it again.
  host::Fd coded(::dup(temp.fd()));
  if (!coded || ::lseek(coded.get(), 0, SEEK_SET) != 0 || !temp.commit()) {
    fail(msg::kTmpFailed, kTempName, reason());
    return {};
  }
  std::printf("%s", msg::kCompressed);
  return coded;
}

// Writes the entry (length, flag, name, data) at the descriptor's position.
bool write_entry(int out, int source, long long data_size, bool compress, const std::string &name) {
  EntryHead head = make_entry_head(static_cast<std::uint32_t>(data_size), compress, name);
  if (!host::write_all(out, head.data(), head.size()))
    return false;
  host::Copy copied = host::copy_exact(source, out, static_cast<std::uint64_t>(data_size));
  if (copied == host::Copy::input_ended)
    errno = EIO;
  return copied == host::Copy::ok;
}

int create_with_entry(const std::string &record, const std::string &picture, int source,
                      long long data_size, bool compress) {
  host::ReplaceTxn fresh;
  if (!fresh.begin(record))
    return fail(msg::kRecCannotCreate, record.c_str(), reason());
  std::string name;
  if (!ask_code_name(picture, name))
    return fail(msg::kNoCodeName, record.c_str());
  std::printf(msg::kOldImages, 0);
  Head head = make_head(1);
  if (!host::write_all(fresh.fd(), head.data(), head.size()) ||
      !write_entry(fresh.fd(), source, data_size, compress, name))
    return fail(msg::kRecWriteFailed, record.c_str(), reason());
  host::RecordLock lock;
  if (!lock.acquire(record))
    return lock_failed(lock, record);
  if (!fresh.commit())
    return fail(msg::kRecWriteFailed, record.c_str(), reason());
  return host::kExitOk;
}

int append_entry(const std::string &record, const std::string &picture, int source,
                 long long data_size, bool compress) {
  if (!host::Fd(::open(record.c_str(), O_RDWR | O_CLOEXEC)))
    return fail(msg::kRecNotFound, record.c_str());
  std::string name;
  if (!ask_code_name(picture, name))
    return fail(msg::kNoCodeName, record.c_str());

  host::RecordLock lock;
  if (!lock.acquire(record))
    return lock_failed(lock, record);
  // Opened again under the lock: a run that replaced the file meanwhile must not be missed.
  host::Fd rec(::open(record.c_str(), O_RDWR | O_CLOEXEC));
  if (!rec)
    return fail(msg::kRecNotFound, record.c_str());
  long long old_size = host::file_size(rec.get());
  std::vector<std::uint8_t> count_bytes(kImageCountSize);
  if (old_size < static_cast<long long>(kHeadSize) ||
      !host::pread_exact(rec.get(), count_bytes.data(), kImageCountSize, kImageCountOffset))
    return fail(msg::kRecTooShort, record.c_str());

  unsigned num = host::get_u16(count_bytes.data());
  std::printf(msg::kOldImages, static_cast<int>(num));
  if (num >= static_cast<unsigned>(kMaxImageCount))
    return fail(msg::kRecFull, record.c_str(), static_cast<int>(num));

  host::AppendTxn txn;
  if (!txn.begin(rec.get(), record, static_cast<std::uint64_t>(old_size), kImageCountOffset,
                 count_bytes))
    return fail(msg::kRecWriteFailed, record.c_str(), reason());
  std::uint8_t raised[kImageCountSize];
  host::put_u16(raised, static_cast<std::uint16_t>(num + 1));
  if (::lseek(rec.get(), old_size, SEEK_SET) < 0 ||
      !write_entry(rec.get(), source, data_size, compress, name) ||
      !host::pwrite_all(rec.get(), raised, sizeof raised, kImageCountOffset) || !txn.commit()) {
    int saved = errno;
    txn.abort();
    errno = saved;
    return fail(msg::kRecWriteFailed, record.c_str(), reason());
  }
  if (!rec.close())
    return fail(msg::kRecWriteFailed, record.c_str(), reason());
  return host::kExitOk;
}

} // namespace

std::string usage_text() {
  using host::cp437_run;
  // The sound tool's name heads this usage text, as it always has: kept on purpose.
  std::string text = " TUNEBIND   <Option>   <input>  <:output>\n";
  text += "\t   " + cp437_run(host::kCpLine, 43) + "\n";
  text += "\t   " + cp437_run(host::kCpSquare, 1) + "OPTION" + cp437_run(host::kCpSquare, 1) + "\n";
  text += " \t     -n        : NEW RECORD FILE,INPUT IMG DATA\n";
  text += "\t\t\t and ADD HANGUL(8X10) font\n";
  text += " \t     -a\t       : ADD RECORD FILE\n";
  text += "\t     -c        : DATA compress\n";
  text += " \t     -l        : LIST of IMAGE DATA\n";
  text += host::rule_line();
  return text;
}

namespace {

// The picture opened, and compressed into the temporary file when asked: the source of the
// entry's data, or an empty descriptor once the failure has been reported.
host::Fd open_entry_data(const std::string &picture, bool compress, long long &data_size) {
  host::Fd opened = host::open_input(picture);
  if (!opened) {
    fail(msg::kImgNotFound, picture.c_str());
    return {};
  }
  host::Fd source = compress ? compress_picture(std::move(opened), picture) : std::move(opened);
  if (!source)
    return {};
  data_size = host::file_size(source.get());
  if (data_size < 0 || data_size > kMaxStoredData) {
    fail(msg::kImgTooLarge, picture.c_str());
    return {};
  }
  return source;
}

} // namespace

int create_record_with_picture(const std::string &record, const std::string &picture,
                               bool compress) {
  long long data_size = 0;
  host::Fd source = open_entry_data(picture, compress, data_size);
  if (!source)
    return host::kExitFailed;
  return create_with_entry(record, picture, source.get(), data_size, compress);
}

int add_picture(const std::string &record, const std::string &picture, bool compress) {
  long long data_size = 0;
  host::Fd source = open_entry_data(picture, compress, data_size);
  if (!source)
    return host::kExitFailed;
  return append_entry(record, picture, source.get(), data_size, compress);
}

int list_pictures(const std::string &record) {
  host::Fd rec = host::open_input(record);
  if (!rec)
    return fail(msg::kRecNotFound, record.c_str());
  // An add that a killed run left half done is undone first, where the folder lets us lock;
  // a file in a read-only folder is listed as it stands.
  host::RecordLock lock;
  if (!lock.acquire(record) && lock.failed_step() == host::RecordLock::Step::recover)
    return lock_failed(lock, record);

  int fd = rec.get();
  formats::Source source;
  source.size = static_cast<std::uint64_t>(std::max(0LL, host::file_size(fd)));
  source.read_at = [fd](std::uint64_t offset, std::uint8_t *buf, std::size_t n) {
    return host::pread_exact(fd, buf, n, static_cast<off_t>(offset));
  };
  Walk walked = walk(source, [](const Entry &e) {
    std::printf(msg::kRecord, static_cast<int>(e.number), code_name_of(e.name.data()).c_str());
    if (e.compressed())
      std::printf("%s", msg::kDataCompress);
    return formats::Break{};
  });
  if (walked.broken.ok())
    return host::kExitOk;
  // A head that cannot be read is as good as missing; anything later cuts the listing short.
  if (walked.broken.entry == 0)
    return fail(msg::kRecTooShort, record.c_str());
  return fail(msg::kRecEndsEarly, record.c_str(), static_cast<int>(walked.broken.entry));
}

} // namespace picbind
