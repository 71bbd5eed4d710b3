#include "text_blocks.hpp"

#include "host/fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace numcast {

namespace {

// Filled by one TextMaker at a time.
std::array<std::uint8_t, kInBlockBytes> in_block;

void put_text(Block &block, std::string_view s) {
  std::memcpy(block.text.data() + block.size, s.data(), s.size());
  block.size += s.size();
}

} // namespace

void carry_over(Block &from, Block &to) {
  std::size_t extra = from.size - kOutBlockBytes;
  std::memmove(to.text.data(), from.text.data() + kOutBlockBytes, extra);
  from.size = kOutBlockBytes;
  to.size = extra;
}

// Every byte up to in_size, as measured after the output was created. A read that finds no
// byte (the file was cut short meanwhile) stops the text once the bytes read before it are
// formatted; a failed read stops it at once.
bool TextMaker::read_more() {
  auto want = static_cast<std::size_t>(std::min<std::int64_t>(left_, kInBlockBytes));
  long long got = host::read_full(in_, in_block.data(), want);
  if (got < 0) {
    ending_ = Ending::read_failed;
    error_ = errno;
    return false;
  }
  pending_ = in_block.data();
  pending_size_ = static_cast<std::size_t>(got);
  input_short_ = pending_size_ < want;
  left_ -= got;
  return true;
}

// The openings and closings are shorter than the room past a block's end, and a step of
// values never writes more than that room once the block is nearly full.
bool TextMaker::fill(Block &block) {
  if (!opened_) {
    put_text(block, kOpenText);
    opened_ = true;
  }
  while (block.size < kOutBlockBytes) {
    if (pending_size_ > 0) {
      std::size_t room = (kOutBlockBytes - block.size) / kMaxStepText;
      std::size_t step = std::min(pending_size_, std::max<std::size_t>(room, 1));
      block.size += put_values(count_, pending_, step, block.text.data() + block.size);
      pending_ += step;
      pending_size_ -= step;
    } else if (input_short_) {
      ending_ = Ending::input_ended;
      return false;
    } else if (left_ > 0) {
      if (!read_more())
        return false;
    } else if (!closed_) {
      put_text(block, kCloseText);
      closed_ = true;
    } else {
      return false;
    }
  }
  return true;
}

void BlockRing::changed() {
  // Taken so that a change cannot fall between a waiter's test and its sleep.
  { std::lock_guard<std::mutex> hold(change_lock_); }
  change_.notify_all();
}

template <typename Ready> void BlockRing::wait_until(Ready ready) {
  std::unique_lock<std::mutex> hold(change_lock_);
  change_.wait(hold, ready);
}

Block *BlockRing::claim() {
  wait_until([this] {
    return quit_.load(std::memory_order_acquire) ||
           claimed_ - released_.load(std::memory_order_acquire) < kBlocks;
  });
  if (quit_.load(std::memory_order_acquire))
    return nullptr;
  return &blocks_[claimed_++ % kBlocks];
}

void BlockRing::publish() {
  published_.fetch_add(1, std::memory_order_release);
  changed();
}

void BlockRing::close() {
  closed_.store(true, std::memory_order_release);
  changed();
}

Block *BlockRing::next() {
  wait_until([this] {
    return published_.load(std::memory_order_acquire) > taken_ ||
           closed_.load(std::memory_order_acquire);
  });
  if (published_.load(std::memory_order_acquire) == taken_)
    return nullptr;
  return &blocks_[taken_++ % kBlocks];
}

void BlockRing::release() {
  released_.fetch_add(1, std::memory_order_release);
  changed();
}

void BlockRing::quit() {
  quit_.store(true, std::memory_order_release);
  changed();
}

} // namespace numcast
