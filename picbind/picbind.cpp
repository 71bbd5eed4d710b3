#include "picbind.hpp"

#include "formats/image_record.hpp"
#include "formats/le.hpp"
#include "formats/picture.hpp"
#include "formats/record_kind.hpp"
#include "formats/zero_run.hpp"
#include "host/cli.hpp"
#include "host/console.hpp"
#include "host/fd.hpp"
#include "host/file_copy.hpp"
#include "host/process.hpp"
#include "host/record_look.hpp"
#include "host/record_update.hpp"
#include "host/scratch_file.hpp"
#include "host/status.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace picbind {

using namespace formats::image;

namespace msg {
// The tool's own lines.
constexpr const char *kCompressed = "Image compressed......\n";
constexpr const char *kEnterMessage = "Enter message for %s file(10):";
constexpr const char *kOldImages = "old Image(s)  :%d \n";
constexpr const char *kRecord = "RECORD N:%d   /CODE NAME:%s\n";
constexpr const char *kDataCompress = "**DATA COMPRESS**\n";
// Failures the tool reports beyond those, in the same style.
// "IMG error :%s file not found...\n" and the other reasons an input is refused.
constexpr const char *kImageRefused = "IMG error :%s %s...\n";
constexpr const char *kImageUnreadable = "IMG error :%s cannot be read (%s)...\n";
constexpr const char *kImageTooShort =
    "IMG error :%s is shorter than 4 bytes, cannot compress...\n";
constexpr const char *kImageTooLarge = "IMG error :%s is too large for a record...\n";
constexpr const char *kTemporaryFailed = "TMP error :%s cannot be written (%s)...\n";
constexpr const char *kNoCodeName = "REC error :%s not changed, no code name was typed...\n";
// "REC error :%s file not found...\n" and the other reasons a record file is refused.
constexpr const char *kRecordRefused = "REC error :%s %s...\n";
constexpr const char *kRecordOtherKind =
    "REC error :%s is a %s record file, not an image record...\n";
constexpr const char *kRecordIsPicture =
    "REC error :%s is also the picture of this run, not changed...\n";
constexpr const char *kRecordNoSignature =
    "REC error :%s does not begin with an image record's signature, not changed...\n";
constexpr const char *kRecordTooShort = "REC error :%s is shorter than 4380 bytes...\n";
constexpr const char *kRecordFull = "REC error :%s holds %d images, no more fit...\n";
constexpr const char *kRecordWriteFailed = "REC error :%s write failed (%s), left as it was...\n";
constexpr const char *kRecordNotPutBack = "REC error :%s write failed (%s), not yet cut back: the "
                                          "next add cuts what no count covers...\n";
constexpr const char *kRecordEndsEarly = "REC error :%s ends before record %d is whole...\n";
constexpr const char *kRecordNotReplaced =
    "REC error :%s is not an image record file, not replaced...\n";
constexpr const char *kRecordUnreadable =
    "REC error :%s cannot be read (%s), so it is not replaced...\n";
constexpr const char *kRecordDamaged = "REC error :%s is damaged at record %d, not changed "
                                       "(rectool check %s tells more)...\n";
} // namespace msg

constexpr const char *kTempName = "VELMORAK.$$$";

namespace {

using host::fail;

const char *reason() {
  return std::strerror(errno);
}

int record_refused(const std::string &record, const std::string &why) {
  return fail(msg::kRecordRefused, record.c_str(), why.c_str());
}

// Another tool's record file given by mistake: its signature says so. Any other file of at
// least 4380 bytes is taken, as the tool always did.
int refuse_other_kind(int fd, const std::string &record) {
  std::string other(formats::other_record_word(formats::RecordKind::image, host::fd_source(fd)));
  return other.empty() ? host::kExitOk : fail(msg::kRecordOtherKind, record.c_str(), other.c_str());
}

constexpr std::size_t kChunk = 64 * 1024;

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One byte of standard input, read alone so that nothing behind the line is taken from a
// file or pipe that later runs read on; EOF at its end or on a failure. A name typed on a
// Windows console comes as its UTF-8 bytes (host/process.hpp).
int read_byte() {
  return host::read_input_byte();
}

// Reads one blank-delimited word from standard input, as formatted input with "%s" does, and
// the rest of its line, so that the next line is left for whatever reads on.
bool read_code_name(std::string &name) {
  int c;
  do {
    c = read_byte();
  } while (c != EOF && is_blank(c));
  if (c == EOF)
    return false;
  name.clear();
  while (c != EOF && !is_blank(c)) {
    if (name.size() < kCodeNameSize)
      name.push_back(static_cast<char>(c));
    c = read_byte();
  }
  while (c != EOF && c != '\n')
    c = read_byte();
  return true;
}

// The code name given by --name, cut to its field as a typed one is, or else asked for.
bool ask_code_name(const std::string &picture, const std::optional<std::string> &given,
                   std::string &name) {
  if (given) {
    name = given->substr(0, kCodeNameSize);
    return !name.empty();
  }
  host::print_text(stdout, msg::kEnterMessage, picture.c_str());
  std::fflush(stdout);
  return read_code_name(name);
}

enum class Encoded { ok, read_failed, write_failed };

// Packs the picture's `count` bytes from `in` into `out`, as a compressed entry stores them.
Encoded encode_picture(int in, int out, long long count) {
  static std::array<std::uint8_t, kChunk> raw;
  static std::array<std::uint8_t, PackedPicture::max_output(kChunk)> coded;
  PackedPicture packed;
  while (count > 0) {
    std::size_t want =
        count < static_cast<long long>(kChunk) ? static_cast<std::size_t>(count) : kChunk;
    long long got = host::read_full(in, raw.data(), want);
    if (got <= 0) {
      if (got == 0)
        errno = EIO; // the picture shrank while it was read
      return Encoded::read_failed;
    }
    std::size_t n = packed.feed(raw.data(), static_cast<std::size_t>(got), coded.data());
    if (!host::write_all(out, coded.data(), n))
      return Encoded::write_failed;
    count -= got;
  }
  std::size_t n = packed.finish(coded.data());
  return host::write_all(out, coded.data(), n) ? Encoded::ok : Encoded::write_failed;
}

// Compresses the picture into the temporary file and opens that in its place (see ScratchFile
// for how a link planted under the temporary name is kept from being written through).
host::Fd compress_picture(host::Fd picture, const std::string &picture_name) {
  long long size = host::file_size(picture.get());
  if (size < static_cast<long long>(formats::picture::kHeadSize)) {
    fail(msg::kImageTooShort, picture_name.c_str());
    return {};
  }
  host::ScratchFile temp;
  host::FileId picture_id;
  std::vector<host::FileId> inputs;
  if (host::file_id(picture.get(), picture_id))
    inputs.push_back(picture_id);
  if (!temp.open(kTempName, inputs)) {
    fail(msg::kTemporaryFailed, kTempName, reason());
    return {};
  }
  switch (encode_picture(picture.get(), temp.fd(), size)) {
  case Encoded::ok:
    break;
  case Encoded::read_failed:
    fail(msg::kImageUnreadable, picture_name.c_str(), reason());
    return {};
  case Encoded::write_failed:
    fail(msg::kTemporaryFailed, kTempName, reason());
    return {};
  }
  picture.reset();
  long long length = host::file_position(temp.fd());
  host::Fd coded = length < 0 ? host::Fd() : temp.finish(static_cast<std::uint64_t>(length));
  if (!coded) {
    fail(msg::kTemporaryFailed, kTempName, reason());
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
  host::Copy copied = host::copy_bytes(source, out, static_cast<std::uint64_t>(data_size));
  if (copied == host::Copy::input_ended)
    errno = EIO;
  return copied == host::Copy::ok;
}

int create_with_entry(const std::string &record, const std::string &picture, int source,
                      long long data_size, bool compress, const std::optional<std::string> &given) {
  host::ReplaceTxn fresh;
  if (!fresh.begin(record))
    return record_refused(record, host::refusal(fresh));
  std::string name;
  if (!ask_code_name(picture, given, name))
    return fail(msg::kNoCodeName, record.c_str());
  std::printf(msg::kOldImages, 0);
  Head head = make_head(1);
  if (!host::write_all(fresh.fd(), head.data(), head.size()) ||
      !write_entry(fresh.fd(), source, data_size, compress, name))
    return fail(msg::kRecordWriteFailed, record.c_str(), reason());
  if (!fresh.commit())
    return record_refused(record, host::refusal(fresh));
  return host::kExitOk;
}

int append_entry(const std::string &record, const std::string &picture, int source,
                 long long data_size, bool compress, const std::optional<std::string> &given) {
  if (!host::open_existing(record, O_RDWR))
    return record_refused(record, host::open_refusal(errno));
  std::string name;
  if (!ask_code_name(picture, given, name))
    return fail(msg::kNoCodeName, record.c_str());

  host::LockedRecord locked;
  if (!locked.open(record, O_RDWR))
    return record_refused(record, host::refusal(locked));
  int rec = locked.fd();
  if (int status = refuse_other_kind(rec, record))
    return status;
  long long old_size = host::file_size(rec);
  std::vector<std::uint8_t> count_bytes(kImageCountSize);
  if (old_size < static_cast<long long>(kHeadSize) ||
      !host::pread_exact(rec, count_bytes.data(), kImageCountSize, kImageCountOffset))
    return fail(msg::kRecordTooShort, record.c_str());
  std::array<std::uint8_t, kSignatureSize> signature{};
  if (!host::pread_exact(rec, signature.data(), signature.size(), 0) ||
      !in_signature_family(signature))
    return fail(msg::kRecordNoSignature, record.c_str());

  // The count is a signed int in the file: 0xFFFF is -1, not 65535.
  int num = formats::get_i16(count_bytes.data());
  std::printf(msg::kOldImages, num);
  if (num < 0 || num >= kMaxImageCount)
    return fail(msg::kRecordFull, record.c_str(), num);
  // A file without the image signature is taken as the tool always took it: the entry goes
  // at its end.
  formats::Source file = host::fd_source(rec);
  formats::AddPoint at = formats::detect_kind(file) == formats::RecordKind::image
                             ? formats::add_point(formats::RecordKind::image, file)
                             : formats::AddPoint{{}, file.size};
  if (!at.broken.ok())
    return fail(msg::kRecordDamaged, record.c_str(), static_cast<int>(at.broken.entry),
                record.c_str());

  host::AppendPlan plan;
  plan.counted_end = at.end;
  plan.head_offset = kImageCountOffset;
  plan.old_head = count_bytes;
  plan.new_head.resize(kImageCountSize);
  formats::put_u16(plan.new_head.data(), static_cast<std::uint16_t>(num + 1));
  host::AppendTxn txn;
  if (!txn.begin(locked, plan))
    return fail(msg::kRecordWriteFailed, record.c_str(), reason());
  if (!write_entry(rec, source, data_size, compress, name) || !txn.commit()) {
    int saved = errno;
    bool put_back = txn.abort();
    errno = saved;
    return fail(put_back ? msg::kRecordWriteFailed : msg::kRecordNotPutBack, record.c_str(),
                reason());
  }
  if (!locked.handle().close())
    return fail(msg::kRecordWriteFailed, record.c_str(), reason());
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
host::Fd open_entry_data(const std::string &record, const std::string &picture, bool compress,
                         long long &data_size) {
  host::Input opened = host::open_input(picture, host::spool_dir_for(record));
  if (!opened.fd) {
    fail(msg::kImageRefused, picture.c_str(), host::input_refusal(opened).c_str());
    return {};
  }
  // The arguments given the other way round, or twice the same file: the record would be
  // written while it is read as the picture.
  if (host::names_same_file(opened.fd.get(), record)) {
    fail(msg::kRecordIsPicture, record.c_str());
    return {};
  }
  host::Fd source =
      compress ? compress_picture(std::move(opened.fd), picture) : std::move(opened.fd);
  if (!source)
    return {};
  data_size = host::file_size(source.get());
  if (data_size < 0 || data_size > kMaxStoredData) {
    fail(msg::kImageTooLarge, picture.c_str());
    return {};
  }
  return source;
}

// A new record takes the place only of an image record or an empty file: with the arguments
// swapped, the name given as the record is the user's picture.
int refuse_replacing_other_file(const std::string &record) {
  return host::look_before_replacing(
      record,
      [&](const formats::Source &file) {
        if (formats::replaceable_by_new_record(formats::RecordKind::image, file))
          return host::kExitOk;
        return fail(msg::kRecordNotReplaced, record.c_str());
      },
      [&](const std::string &why) {
        return host::fail(msg::kRecordUnreadable, record.c_str(), why.c_str());
      });
}

// An add never builds on entries that the count promises but the file does not hold: the new
// entry would stand behind a cut one and be counted where the game cannot find it.
int refuse_damaged_record(const std::string &record) {
  return host::look_before_writing(record, [&](const formats::Source &file) {
    // Any other file is taken or refused by the writer, in its own words.
    if (formats::detect_kind(file) != formats::RecordKind::image)
      return host::kExitOk;
    formats::Break broken = formats::counted_entries_fit(formats::RecordKind::image, file);
    if (broken.ok())
      return host::kExitOk;
    return fail(msg::kRecordDamaged, record.c_str(), static_cast<int>(broken.entry),
                record.c_str());
  });
}

} // namespace

int create_record_with_picture(const std::string &record, const std::string &picture, bool compress,
                               const std::optional<std::string> &name) {
  if (int status = refuse_replacing_other_file(record))
    return status;
  long long data_size = 0;
  host::Fd source = open_entry_data(record, picture, compress, data_size);
  if (!source)
    return host::kExitFailed;
  return create_with_entry(record, picture, source.get(), data_size, compress, name);
}

int add_picture(const std::string &record, const std::string &picture, bool compress,
                const std::optional<std::string> &name) {
  if (int status = refuse_damaged_record(record))
    return status;
  long long data_size = 0;
  host::Fd source = open_entry_data(record, picture, compress, data_size);
  if (!source)
    return host::kExitFailed;
  return append_entry(record, picture, source.get(), data_size, compress, name);
}

int list_pictures(const std::string &record) {
  // An add that a killed run left half done is undone first.
  host::LockedRecord rec;
  if (!rec.open(record, O_RDONLY))
    return record_refused(record, host::refusal(rec));
  int fd = rec.fd();
  if (int status = refuse_other_kind(fd, record))
    return status;
  Walk walked = walk(host::fd_source(fd), [](const Entry &e) {
    host::print_text(stdout, msg::kRecord, static_cast<int>(e.number),
                     code_name_of(e.name.data()).c_str());
    if (e.compressed())
      std::printf("%s", msg::kDataCompress);
    return formats::Break{};
  });
  if (walked.broken.ok())
    return host::kExitOk;
  // A head that cannot be read is as good as missing; anything later cuts the listing short.
  if (walked.broken.entry == 0)
    return fail(msg::kRecordTooShort, record.c_str());
  return fail(msg::kRecordEndsEarly, record.c_str(), static_cast<int>(walked.broken.entry));
}

} // namespace picbind
