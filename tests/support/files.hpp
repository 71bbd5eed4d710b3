// Small file helpers for tests: a private folder per test, and whole-file bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with all it holds.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
long long size_of(const std::string &path);

// A byte string from a list of byte values.
std::string bytes(std::initializer_list<int> values);
// Little-endian fields for building expected files.
std::string le16(int value);
std::string le32(long long value);
// Deterministic pseudo-random bytes; zero_share of them zero, in runs.
std::string random_bytes(std::size_t n, std::uint32_t seed, double zero_share = 0.0);

} // namespace testing_support
