/*
 * Parses a manifest in one forward pass and never holds more than one row of its "files" array.
 * Reader loads blocks of the source and digests each byte as it hands it out, ByteIterator
 * presents those bytes to the JSON library, and Handler receives the library's events and builds
 * the values in place. Handler keeps a stack of open containers and a list of keys, from which it
 * works out the JSON pointer of a fault. The first fault recorded wins, and a false return from an
 * event stops the parse.
 */
#include "manifest_reader.hpp"

#include <array>
#include <iterator>
#include <memory>
#include <vector>

namespace rectool::build {

namespace {

// FNV-1a, 64 bits: enough to tell whether the bytes of two reads differ.
constexpr std::uint64_t kDigestStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kDigestPrime = 0x100000001b3ULL;

// A pointer token: "~" and "/" stand escaped.
std::string token(const std::string &key) {
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

// The bytes of the source one at a time through a block buffer, for the parser.
struct Reader {
  const formats::Source *source = nullptr;
  // offset is the next source byte to load; block[at] up to block[filled - 1] are loaded but not
  // yet handed out.
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(formats::kStreamBlock);
  std::size_t at = 0;
  std::size_t filled = 0;
  // Tells a failed read from the plain end of the source, since next returns false for both.
  bool failed = false;
  std::uint64_t digest = kDigestStart;

  bool next(char &c) {
    if (at == filled && !refill())
      return false;
    std::uint8_t b = block[at++];
    digest = (digest ^ b) * kDigestPrime;
    c = static_cast<char>(b);
    return true;
  }

  bool refill() {
    if (offset >= source->size)
      return false;
    std::uint64_t left = source->size - offset;
    std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    if (!source->read(offset, block.data(), n)) {
      failed = true;
      return false;
    }
    offset += n;
    at = 0;
    filled = n;
    return true;
  }
};

// An input iterator over a Reader; every copy shares it, and two iterators are equal when
// both stand at the end.
class ByteIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;

  ByteIterator() = default;
  // The first byte is read here, so the Reader must have its source set before an iterator is
  // made.
  explicit ByteIterator(Reader *reader) : reader_(reader) { advance(); }

  const char &operator*() const { return current_; }
  ByteIterator &operator++() {
    advance();
    return *this;
  }
  ByteIterator operator++(int) {
    ByteIterator before = *this;
    advance();
    return before;
  }
  // A default iterator has no reader and so stands at the end, which is what the parser compares
  // against.
  bool operator==(const ByteIterator &other) const { return at_end() && other.at_end(); }

private:
  bool at_end() const { return reader_ == nullptr || ended_; }
  void advance() {
    if (reader_ != nullptr && !reader_->next(current_))
      ended_ = true;
  }

  Reader *reader_ = nullptr;
  char current_ = 0;
  bool ended_ = false;
};

// Line and column (from 1) of the byte at offset, counted from the manifest's start.
std::string line_and_column(const formats::Source &source, std::uint64_t offset) {
  std::uint64_t line = 1, column = 1;
  std::array<std::uint8_t, 4096> block{};
  std::uint64_t at = 0;
  while (at < offset && at < source.size) {
    std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({block.size(), offset - at, source.size - at}));
    if (!source.read(at, block.data(), n))
      break;
    for (std::size_t i = 0; i < n; ++i) {
      if (block[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    at += n;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What the parser says of a syntax error, without its own position and the bytes it last read
// (which may hold anything).
std::string syntax_text(const std::string &what) {
  std::string text = what;
  std::size_t column = text.find("column ");
  if (column != std::string::npos) {
    std::size_t colon = text.find(": ", column);
    if (colon != std::string::npos)
      text = text.substr(colon + 2);
  } else if (std::size_t bracket = text.find("] "); bracket != std::string::npos) {
    text = text.substr(bracket + 2);
  }
  // The search text is 14 characters long, so the closing quote is looked for right behind the
  // opening one; whatever follows the closing quote stays.
  std::size_t last = text.find("; last read: '");
  if (last != std::string::npos) {
    std::size_t close = text.find("'", last + 14);
    std::size_t rest = close == std::string::npos ? text.size() : close + 1;
    text.erase(last, rest - last);
  }
  return text;
}

// Builds the values as the parser meets them, but never more than one row of "files" at a time.
class Handler : public nlohmann::json_sax<Json> {
public:
  Handler(const formats::Source &source, const std::function<bool(const std::string &)> &known,
          const RowVisit &visit, ManifestRead &out)
      : source_(source), known_(known), visit_(visit), out_(out) {}

  bool null() override { return value(Json(nullptr)); }
  bool boolean(bool v) override { return value(Json(v)); }
  bool number_integer(number_integer_t v) override { return value(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
  bool number_float(number_float_t v, const string_t &) override { return value(Json(v)); }
  bool string(string_t &v) override { return value(Json(std::move(v))); }
  bool binary(binary_t &) override { return refuse("", "holds binary data"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t &k) override {
    Json &object = *stack_.back();
    std::string at = pointer_here() + "/" + token(k);
    if (object.contains(k))
      return refuse(at, "is given twice");
    if (stack_.size() == 1) {
      if (!known_(k))
        return refuse(at, "is not a key of a manifest");
      top_key_ = k;
    }
    keys_.push_back(k);
    // The member is created as null now and filled by the very next event, so one slot serves
    // every depth. Object members keep their address while others are added.
    slot_ = &object[k];
    return true;
  }

  bool parse_error(std::size_t position, const std::string &,
                   const nlohmann::detail::exception &ex) override {
    if (!out_.fault.none())
      return false;
    // The parser counts the bytes it has read, so the last one, at position 5, lies at offset 4.
    std::uint64_t at = position > 0 ? position - 1 : 0;
    out_.fault = {line_and_column(source_, at), syntax_text(ex.what())};
    return false;
  }

private:
  bool refuse(std::string where, std::string text) {
    if (out_.fault.none())
      out_.fault = {where.empty() ? pointer_here() : std::move(where), std::move(text)};
    return false;
  }

  // The pointer of the value being built.
  std::string pointer_here() const {
    std::string p;
    std::size_t key = 0;
    // Every open container but the innermost adds one step. With the top object, "files" and its
    // fourth row open, the result is "/files/3": the index comes from out_.rows because files_ is
    // emptied after each row, while any other array already holds the element being built.
    for (std::size_t i = 0; i < stack_.size(); ++i) {
      if (stack_[i]->is_object()) {
        if (i + 1 < stack_.size())
          p += "/" + token(keys_[key++]);
      } else if (i + 1 < stack_.size()) {
        std::size_t index = stack_[i] == files_ ? out_.rows : stack_[i]->size() - 1;
        p += "/" + std::to_string(index);
      }
    }
    return p;
  }

  // Where the next value goes.
  Json *place(Json v) {
    if (stack_.empty()) {
      out_.top = std::move(v);
      return &out_.top;
    }
    Json &parent = *stack_.back();
    if (parent.is_array()) {
      // push_back may move the earlier elements, but they are all closed by now, so no pointer on
      // stack_ is left dangling.
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  bool value(Json v) {
    if (stack_.empty())
      return refuse("", "is not a JSON object");
    bool in_files = !stack_.empty() && stack_.back() == files_;
    place(std::move(v));
    // The value of this key is complete, so its name leaves the path.
    if (!stack_.empty() && stack_.back()->is_object())
      keys_.pop_back();
    return in_files ? hand_over() : true;
  }

  bool open(Json v) {
    if (stack_.empty() && !v.is_object())
      return refuse("", "is not a JSON object");
    // Only an array directly under the top key "files" is streamed; a nested key of that name is
    // kept like any other, and a non-array stays in out_.top for the caller to refuse.
    bool is_files = stack_.size() == 1 && top_key_ == "files" && v.is_array();
    Json *placed = place(std::move(v));
    stack_.push_back(placed);
    if (is_files) {
      files_ = placed;
      out_.has_files = true;
    }
    return true;
  }

  bool close() {
    Json *closed = stack_.back();
    stack_.pop_back();
    if (!stack_.empty() && stack_.back()->is_object())
      keys_.pop_back();
    if (closed == files_) {
      // The rows were handed over one by one; the top keeps no trace of them.
      stack_.back()->erase("files");
      files_ = nullptr;
      return true;
    }
    return !stack_.empty() && stack_.back() == files_ ? hand_over() : true;
  }

  bool hand_over() {
    Fault fault;
    // The row lives only until the clear below, so the visitor must not keep a reference to it.
    // out_.rows still holds this row's index here and rises only once the row is accepted.
    bool go_on = visit_(out_.rows, files_->back(), fault);
    files_->clear();
    if (!go_on)
      return refuse(fault.where, fault.text);
    ++out_.rows;
    return true;
  }

  const formats::Source &source_;
  const std::function<bool(const std::string &)> &known_;
  const RowVisit &visit_;
  ManifestRead &out_;
  std::vector<Json *> stack_;
  std::vector<std::string> keys_; // the key of each open object's value being built
  Json *slot_ = nullptr;
  Json *files_ = nullptr;
  std::string top_key_;
};

} // namespace

std::string row_pointer(std::size_t index, const std::string &key) {
  std::string p = "/files/" + std::to_string(index);
  return key.empty() ? p : p + "/" + token(key);
}

ManifestRead read_manifest(const formats::Source &source,
                           const std::function<bool(const std::string &)> &top_key_known,
                           const RowVisit &visit) {
  ManifestRead out;
  Reader reader;
  reader.source = &source;
  Handler handler(source, top_key_known, visit, out);
  // On success the parser has read through to the end of the source, so the digest covers every
  // byte; after a fault it covers only what was read by then.
  bool parsed = Json::sax_parse(ByteIterator(&reader), ByteIterator(), &handler);
  out.digest = reader.digest;
  // To the parser a failed read looks like the end of the data, so a failure behind a complete
  // object leaves no fault of its own and is caught here.
  if (reader.failed && out.fault.none())
    out.fault = {"", "cannot be read"};
  if (!parsed && out.fault.none())
    out.fault = {"", "is not JSON that can be read"};
  if (parsed && out.fault.none() && !out.top.is_object())
    out.fault = {"", "is not a JSON object"};
  return out;
}

} // namespace rectool::build
