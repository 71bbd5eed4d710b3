// The byte-list text of one input made by several formatting threads at once, each turning a
// piece of the input into text straight where that text lands in a ring of output blocks, and
// the blocks handed in order to one writing thread.
#pragma once

#include "byte_list.hpp"
#include "text_blocks.hpp"
#include "wake_signal.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace numcast {

// The input is read in pieces of this size, in order; a piece's text is about one block long.
inline constexpr std::size_t kPieceBytes = 32 * 1024;
inline constexpr int kMaxFormatters = 2;

// A piece's place in the text follows from the text sizes of the pieces before it, which
// every formatter measures (text_size) and hands on before it formats its own piece; the
// line position follows from the piece's place in the input alone. So pieces are formatted
// side by side, while the text stays exactly that of one thread.
class PieceRing {
public:
  static constexpr std::size_t kBlocks = 6;

  // Starts a text of the input's first in_size bytes, read from in's current position.
  void start(int in, std::int64_t in_size, std::int16_t per_line);

  // Formatter side: run by each formatting thread with a buffer number of its own, below
  // kMaxFormatters, until no piece is left or the consumer quit.
  void format_pieces(int buffer);

  // Consumer side. next() waits for the next whole block, nullptr once none will come: the
  // text ended or stopped (ending() says which). release() gives the block back; quit() takes
  // no more and stops the formatters.
  const Block *next();
  void release();
  void quit();

  // Once every formatter has returned: how the text ended, the errno of a failed read, the
  // values put into the text, and (after done) its last block, shorter than a whole one.
  Ending ending() const { return ending_; }
  int error() const { return error_; }
  std::int64_t values() const { return values_; }
  const Block &last();

private:
  struct Piece {
    std::uint64_t index = 0;
    std::size_t size = 0;         // bytes read
    bool last = false;            // no piece follows: the text ends or stops with this one
    Ending ending = Ending::done; // after the last piece, how the text ends
  };
  struct Place {
    std::uint64_t at = 0; // where the piece's text begins
    std::uint64_t size = 0;
  };
  class Cursor;

  bool read_piece(int buffer, Piece &piece);
  Place place_piece(const Piece &piece, const std::uint8_t *in);
  void end_text(std::uint64_t size);
  void format_piece(const Piece &piece, const std::uint8_t *in, Place place);
  bool enter_block(std::uint64_t block);
  void add_filled(std::uint64_t block, std::size_t bytes);

  int in_ = -1;
  std::int64_t in_size_ = 0;
  std::int16_t per_line_ = 0;
  std::uint64_t pieces_ = 0;

  std::mutex read_mutex_; // the input is read piece after piece, in order
  std::uint64_t next_piece_ = 0;
  bool reading_ended_ = false;
  std::int64_t values_ = 0;
  Ending ending_ = Ending::done;
  int error_ = 0;
  std::array<std::array<std::uint8_t, kPieceBytes>, kMaxFormatters> in_blocks_;

  // Pieces below placed_ have their place in the text; next_at_ is the place of the next one,
  // written only by its formatter before placed_ moves on.
  std::atomic<std::uint64_t> placed_{0};
  std::uint64_t next_at_ = 0;
  std::atomic<bool> text_ended_{false};
  std::uint64_t text_size_ = 0; // set before text_ended_

  std::array<Block, kBlocks> blocks_;
  std::array<std::atomic<std::size_t>, kBlocks> filled_{};
  std::uint64_t taken_ = 0; // consumer only
  std::atomic<std::uint64_t> released_{0};
  std::atomic<bool> quit_{false};
  // A formatter that finds the ring full asks to be woken only once a few blocks are free
  // (space_wanted_: the count of released blocks it waits for), so that the writing thread
  // pays for a wake-up every few blocks rather than for every one.
  std::atomic<std::uint64_t> space_wanted_{kNoneWanted};
  static constexpr std::uint64_t kNoneWanted = ~std::uint64_t{0};
  static constexpr std::uint64_t kSpaceSlack = 2;
  static_assert(kSpaceSlack + 2 <= kBlocks, "a formatter must not wait for its own block");

  WakeSignal placed_signal_; // formatters, for the piece before theirs to be placed
  WakeSignal ready_signal_;  // the consumer, for a whole block or the text's end
  WakeSignal space_signal_;  // formatters, for free blocks
};

} // namespace numcast
