#include "picbind.hpp"

#include "host/console.hpp"
#include "host/fd.hpp"
#include "host/le.hpp"
#include "host/record_update.hpp"
#include "host/status.hpp"
#include "image_record.hpp"
#include "temp_file.hpp"
#include "zero_run.hpp"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace picbind {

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

// Prints one failure line and gives the status that main returns.
[[gnu::format(printf, 1, 2)]] int fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  return host::kExitFailed;
}

const char *reason() {
  return std::strerror(errno);
}

int lock_failed(const host::RecordLock &lock, const std::string &bfc) {
  return fail(lock.failed_step() == host::RecordLock::Step::lock ? msg::kRecCannotLock
                                                                 : msg::kRecCannotRecover,
              bfc.c_str(), reason());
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
  static std::array<std::uint8_t, ZeroRunEncoder::max_output(kChunk)> coded;
  std::uint8_t xy[kPictureSizeFields];
  if (host::read_full(in, xy, sizeof xy) != static_cast<long long>(sizeof xy))
    return Encoded::read_failed;
  if (!host::write_all(out, xy, sizeof xy))
    return Encoded::write_failed;
  ZeroRunEncoder encoder;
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

// Compresses the picture into the temporary file and opens that in its place (see TempFile
// for how a link planted under the temporary name is kept from being written through).
host::Fd compress_picture(host::Fd picture, const std::string &rolfile) {
  long long size = host::file_size(picture.get());
  if (size < static_cast<long long>(kPictureSizeFields)) {
    fail(msg::kImgTooShort, rolfile.c_str());
    return {};
  }
  TempFile temp;
  if (!temp.open(kTempName)) {
    fail(msg::kTmpFailed, kTempName, reason());
    return {};
  }
  switch (
      encode_picture(picture.get(), temp.fd(), size - static_cast<long long>(kPictureSizeFields))) {
  case Encoded::ok:
    break;
  case Encoded::read_failed:
    fail(msg::kImgUnreadable, rolfile.c_str(), reason());
    return {};
  case Encoded::write_failed:
    fail(msg::kTmpFailed, kTempName, reason());
    return {};
  }
  picture.reset();
  off_t length = ::lseek(temp.fd(), 0, SEEK_CUR);
  host::Fd coded = length < 0 ? host::Fd() : temp.finish(static_cast<std::uint64_t>(length));
  if (!coded) {
    fail(msg::kTmpFailed, kTempName, reason());
    return {};
  }
  std::printf("%s", msg::kCompressed);
  return coded;
}

// Writes the entry (length, flag, name, data) at the descriptor's position.
bool write_entry(int out, int source, long long data_size, bool comp, const std::string &name) {
  EntryHead head = make_entry_head(static_cast<std::uint32_t>(data_size), comp, name);
  if (!host::write_all(out, head.data(), head.size()))
    return false;
  host::Copy copied = host::copy_exact(source, out, static_cast<std::uint64_t>(data_size));
  if (copied == host::Copy::input_ended)
    errno = EIO;
  return copied == host::Copy::ok;
}

int create_with_entry(const std::string &bfc, const std::string &rolfile, int source,
                      long long data_size, bool comp) {
  host::ReplaceTxn fresh;
  if (!fresh.begin(bfc))
    return fail(msg::kRecCannotCreate, bfc.c_str(), reason());
  std::string name;
  if (!ask_code_name(rolfile, name))
    return fail(msg::kNoCodeName, bfc.c_str());
  std::printf(msg::kOldImages, 0);
  Head head = make_head(1);
  if (!host::write_all(fresh.fd(), head.data(), head.size()) ||
      !write_entry(fresh.fd(), source, data_size, comp, name))
    return fail(msg::kRecWriteFailed, bfc.c_str(), reason());
  host::RecordLock lock;
  if (!lock.acquire(bfc))
    return lock_failed(lock, bfc);
  if (!fresh.commit())
    return fail(msg::kRecWriteFailed, bfc.c_str(), reason());
  return host::kExitOk;
}

int append_entry(const std::string &bfc, const std::string &rolfile, int source,
                 long long data_size, bool comp) {
  if (!host::Fd(::open(bfc.c_str(), O_RDWR | O_CLOEXEC)))
    return fail(msg::kRecNotFound, bfc.c_str());
  std::string name;
  if (!ask_code_name(rolfile, name))
    return fail(msg::kNoCodeName, bfc.c_str());

  host::RecordLock lock;
  if (!lock.acquire(bfc))
    return lock_failed(lock, bfc);
  // Opened again under the lock: a run that replaced the file meanwhile must not be missed.
  host::Fd rec(::open(bfc.c_str(), O_RDWR | O_CLOEXEC));
  if (!rec)
    return fail(msg::kRecNotFound, bfc.c_str());
  long long old_size = host::file_size(rec.get());
  std::vector<std::uint8_t> count_bytes(kImageCountSize);
  if (old_size < static_cast<long long>(kHeadSize) ||
      !host::pread_exact(rec.get(), count_bytes.data(), kImageCountSize, kImageCountOffset))
    return fail(msg::kRecTooShort, bfc.c_str());

  unsigned num = host::get_u16(count_bytes.data());
  std::printf(msg::kOldImages, static_cast<int>(num));
  if (num >= static_cast<unsigned>(kMaxImageCount))
    return fail(msg::kRecFull, bfc.c_str(), static_cast<int>(num));

  host::AppendTxn txn;
  if (!txn.begin(rec.get(), bfc, static_cast<std::uint64_t>(old_size), kImageCountOffset,
                 count_bytes))
    return fail(msg::kRecWriteFailed, bfc.c_str(), reason());
  std::uint8_t raised[kImageCountSize];
  host::put_u16(raised, static_cast<std::uint16_t>(num + 1));
  if (::lseek(rec.get(), old_size, SEEK_SET) < 0 ||
      !write_entry(rec.get(), source, data_size, comp, name) ||
      !host::pwrite_all(rec.get(), raised, sizeof raised, kImageCountOffset) || !txn.commit()) {
    int saved = errno;
    txn.abort();
    errno = saved;
    return fail(msg::kRecWriteFailed, bfc.c_str(), reason());
  }
  if (!rec.close())
    return fail(msg::kRecWriteFailed, bfc.c_str(), reason());
  return host::kExitOk;
}

} // namespace

void helper() {
  using host::cp437_run;
  std::string text = " TUNEBIND   <Option>   <input>  <:output>\n";
  text += "\t   " + cp437_run(host::kCpLine, 43) + "\n";
  text += "\t   " + cp437_run(host::kCpSquare, 1) + "OPTION" + cp437_run(host::kCpSquare, 1) + "\n";
  text += " \t     -n        : NEW RECORD FILE,INPUT IMG DATA\n";
  text += "\t\t\t and ADD HANGUL(8X10) font\n";
  text += " \t     -a\t       : ADD RECORD FILE\n";
  text += "\t     -c        : DATA compress\n";
  text += " \t     -l        : LIST of IMAGE DATA\n";
  text += host::rule_line();
  host::put_own(stdout, text);
}

int Add_IMG(const std::string &bfc, const std::string &ROLFILE, bool comp, bool fresh) {
  host::Fd picture = host::open_input(ROLFILE);
  if (!picture)
    return fail(msg::kImgNotFound, ROLFILE.c_str());
  host::Fd source = comp ? compress_picture(std::move(picture), ROLFILE) : std::move(picture);
  if (!source)
    return host::kExitFailed;
  long long data_size = host::file_size(source.get());
  if (data_size < 0 || data_size > kMaxStoredData)
    return fail(msg::kImgTooLarge, ROLFILE.c_str());
  return fresh ? create_with_entry(bfc, ROLFILE, source.get(), data_size, comp)
               : append_entry(bfc, ROLFILE, source.get(), data_size, comp);
}

int IMG_VIEW(const std::string &fname) {
  host::Fd rec = host::open_input(fname);
  if (!rec)
    return fail(msg::kRecNotFound, fname.c_str());
  // An add that a killed run left half done is undone first, where the folder lets us lock;
  // a file in a read-only folder is listed as it stands.
  host::RecordLock lock;
  if (!lock.acquire(fname) && lock.failed_step() == host::RecordLock::Step::recover)
    return lock_failed(lock, fname);

  int fd = rec.get();
  auto read_at = [fd](long long offset, std::uint8_t *buf, std::size_t n) {
    return host::pread_exact(fd, buf, n, static_cast<off_t>(offset));
  };
  WalkResult walked = walk_entries(read_at, host::file_size(fd), [](const ListedEntry &e) {
    std::printf(msg::kRecord, e.number, e.code_name.c_str());
    if (e.compressed)
      std::printf("%s", msg::kDataCompress);
  });
  switch (walked.end) {
  case WalkEnd::complete:
    return host::kExitOk;
  case WalkEnd::head_missing:
    return fail(msg::kRecTooShort, fname.c_str());
  case WalkEnd::entry_cut:
    break;
  }
  return fail(msg::kRecEndsEarly, fname.c_str(), walked.entries + 1);
}

} // namespace picbind
