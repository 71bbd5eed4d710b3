// A stream that keeps what is written to it, for the functions that print.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

class Capture {
public:
  Capture() : stream_(open_memstream(&buf_, &len_)) {}
  ~Capture() {
    std::fclose(stream_);
    std::free(buf_);
  }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;

  std::FILE *stream() const { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(buf_, len_);
  }

private:
  char *buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE *stream_;
};
