#include "piece_ring.hpp"

#include "host/fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace numcast {

// Writes one piece's text where it lands in the ring: [at, end) of the text, over as many
// blocks as it takes, each entered only once the consumer has given it back. Nothing is
// written outside that span, which other formatters fill at the same time.
class PieceRing::Cursor {
public:
  Cursor(PieceRing &ring, std::uint64_t at, std::uint64_t size)
      : ring_(ring), at_(at), end_(at + size) {}
  ~Cursor() { hand_on(); }

  // Room at the cursor within this block and this piece; 0 when the consumer quit.
  std::size_t room() {
    if (!entered_ && !enter())
      return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(kOutBlockBytes - offset_in_block(), end_ - at_));
  }
  char *here() { return ring_.blocks_[block() % kBlocks].text.data() + offset_in_block(); }
  void advance(std::size_t n) {
    at_ += n;
    made_ += n;
    if (offset_in_block() == 0 || at_ == end_)
      hand_on();
  }
  // Short text, split where it crosses a block's end. false when the consumer quit.
  bool put(std::string_view text) {
    while (!text.empty()) {
      std::size_t n = std::min(room(), text.size());
      if (n == 0)
        return false;
      std::memcpy(here(), text.data(), n);
      advance(n);
      text.remove_prefix(n);
    }
    return true;
  }

private:
  std::uint64_t block() const { return at_ / kOutBlockBytes; }
  std::size_t offset_in_block() const { return static_cast<std::size_t>(at_ % kOutBlockBytes); }
  bool enter() {
    entered_ = ring_.enter_block(block());
    entered_block_ = block();
    return entered_;
  }
  // What this cursor wrote into the block it leaves, for the consumer to count.
  void hand_on() {
    if (made_ > 0)
      ring_.add_filled(entered_block_, made_);
    made_ = 0;
    entered_ = false;
  }

  PieceRing &ring_;
  std::uint64_t at_;
  std::uint64_t end_;
  bool entered_ = false;
  std::uint64_t entered_block_ = 0;
  std::size_t made_ = 0;
};

void PieceRing::start(int in, std::int64_t in_size, std::int16_t per_line) {
  in_ = in;
  in_size_ = in_size;
  per_line_ = per_line;
  pieces_ = (static_cast<std::uint64_t>(in_size) + kPieceBytes - 1) / kPieceBytes;
  next_piece_ = 0;
  reading_ended_ = pieces_ == 0;
  values_ = 0;
  ending_ = Ending::done;
  error_ = 0;
  placed_.store(0);
  next_at_ = 0;
  text_ended_.store(false);
  text_size_ = 0;
  for (std::atomic<std::size_t> &filled : filled_)
    filled.store(0);
  taken_ = 0;
  released_.store(0);
  quit_.store(false);
  space_wanted_.store(kNoneWanted);
  // Without a piece to read, the opening and the closing are the whole text.
  if (pieces_ == 0) {
    Cursor cursor(*this, 0, kOpenText.size() + kCloseText.size());
    cursor.put(kOpenText);
    cursor.put(kCloseText);
    end_text(kOpenText.size() + kCloseText.size());
  }
}

// Pieces are read in order under the lock, so that the input is read as one thread reads
// it; a failed or short read ends the reading, and no piece after it is handed out.
bool PieceRing::read_piece(int buffer, Piece &piece) {
  std::lock_guard<std::mutex> lock(read_mutex_);
  if (reading_ended_ || quit_.load(std::memory_order_acquire))
    return false;
  piece.index = next_piece_++;
  auto from = static_cast<std::int64_t>(piece.index * kPieceBytes);
  auto want = static_cast<std::size_t>(std::min<std::int64_t>(in_size_ - from, kPieceBytes));
  long long got = host::read_full(in_, in_blocks_[static_cast<std::size_t>(buffer)].data(), want);
  if (got < 0) {
    ending_ = Ending::read_failed;
    error_ = errno;
    got = 0;
  } else if (static_cast<std::size_t>(got) < want) {
    ending_ = Ending::input_ended;
  }
  piece.size = static_cast<std::size_t>(got);
  values_ += got;
  piece.ending = ending_;
  piece.last = ending_ != Ending::done || next_piece_ == pieces_;
  reading_ended_ = piece.last;
  return true;
}

// Waits for the pieces before this one to be placed, then places the next one behind it.
// A failed read places nothing and ends the text where the piece would have begun.
PieceRing::Place PieceRing::place_piece(const Piece &piece, const std::uint8_t *in) {
  LineCount count =
      line_count_after(per_line_, static_cast<std::int64_t>(piece.index * kPieceBytes));
  std::uint64_t size = text_size(count, in, piece.size);
  placed_signal_.wait_until([&] {
    return placed_.load(std::memory_order_acquire) == piece.index ||
           quit_.load(std::memory_order_acquire);
  });
  if (placed_.load(std::memory_order_acquire) != piece.index)
    return {}; // the consumer quit
  std::uint64_t at = next_at_;
  if (piece.index == 0)
    size += kOpenText.size();
  if (piece.last && piece.ending == Ending::done)
    size += kCloseText.size();
  if (piece.last && piece.ending == Ending::read_failed)
    size = 0;
  next_at_ = at + size;
  if (piece.last)
    end_text(at + size);
  placed_.store(piece.index + 1, std::memory_order_release);
  placed_signal_.raise();
  return {at, size};
}

void PieceRing::end_text(std::uint64_t size) {
  text_size_ = size;
  text_ended_.store(true, std::memory_order_release);
  ready_signal_.raise();
}

void PieceRing::format_piece(const Piece &piece, const std::uint8_t *in, Place place) {
  if (place.size == 0)
    return;
  Cursor cursor(*this, place.at, place.size);
  if (piece.index == 0 && !cursor.put(kOpenText))
    return;
  LineCount count =
      line_count_after(per_line_, static_cast<std::int64_t>(piece.index * kPieceBytes));
  for (std::size_t left = piece.size; left > 0;) {
    std::size_t room = cursor.room();
    if (room == 0)
      return;
    std::size_t step = 1;
    if (room >= kMaxStepText) {
      step = std::min(left, room / kMaxStepText);
      cursor.advance(put_values(count, in, step, cursor.here()));
    } else {
      // The value at a block's end goes through a word of its own, split across the two.
      std::array<char, kMaxStepText> value;
      std::size_t size = put_values(count, in, 1, value.data());
      if (!cursor.put({value.data(), size}))
        return;
    }
    in += step;
    left -= step;
  }
  if (piece.last && piece.ending == Ending::done)
    cursor.put(kCloseText);
}

void PieceRing::format_pieces(int buffer) {
  const std::uint8_t *in = in_blocks_[static_cast<std::size_t>(buffer)].data();
  Piece piece;
  while (read_piece(buffer, piece)) {
    Place place = place_piece(piece, in);
    if (quit_.load(std::memory_order_acquire))
      return;
    format_piece(piece, in, place);
  }
}

// The block may be entered once the consumer released the one kBlocks before it.
bool PieceRing::enter_block(std::uint64_t block) {
  auto free = [&] {
    return block < released_.load() + kBlocks || quit_.load(std::memory_order_acquire);
  };
  std::uint64_t wanted = block + 1 - kBlocks + kSpaceSlack;
  space_signal_.wait_until([&] {
    if (free())
      return true;
    std::uint64_t now = space_wanted_.load();
    while (wanted < now && !space_wanted_.compare_exchange_weak(now, wanted)) {
    }
    return free();
  });
  return !quit_.load(std::memory_order_acquire);
}

void PieceRing::add_filled(std::uint64_t block, std::size_t bytes) {
  std::size_t now = filled_[block % kBlocks].fetch_add(bytes, std::memory_order_acq_rel) + bytes;
  if (now == kOutBlockBytes)
    ready_signal_.raise();
}

const Block *PieceRing::next() {
  std::atomic<std::size_t> &filled = filled_[taken_ % kBlocks];
  std::uint64_t block_end = (taken_ + 1) * kOutBlockBytes;
  ready_signal_.wait_until([&] {
    return filled.load(std::memory_order_acquire) == kOutBlockBytes ||
           (text_ended_.load(std::memory_order_acquire) && text_size_ < block_end);
  });
  if (filled.load(std::memory_order_acquire) != kOutBlockBytes)
    return nullptr;
  Block &block = blocks_[taken_++ % kBlocks];
  block.size = kOutBlockBytes;
  return &block;
}

// The release and the look at space_wanted_ are sequentially consistent, as are a waiting
// formatter's request and its look at released_: one of the two sides sees the other.
void PieceRing::release() {
  filled_[(taken_ - 1) % kBlocks].store(0, std::memory_order_relaxed);
  std::uint64_t now = released_.fetch_add(1) + 1;
  if (now >= space_wanted_.load()) {
    space_wanted_.store(kNoneWanted);
    space_signal_.raise();
  }
}

void PieceRing::quit() {
  quit_.store(true, std::memory_order_release);
  placed_signal_.raise();
  ready_signal_.raise();
  space_signal_.raise();
}

const Block &PieceRing::last() {
  Block &block = blocks_[taken_ % kBlocks];
  block.size = static_cast<std::size_t>(text_size_ - taken_ * kOutBlockBytes);
  return block;
}

} // namespace numcast
