#include "support/files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

namespace testing_support {

#ifdef _WIN32
// No mkdtemp: a fresh name is taken by create_directory, which fails when it stands already.
TempDir::TempDir() {
  std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = std::filesystem::temp_directory_path() / ("tools" + std::to_string(rng()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) {
      path_ = dir.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}
#else
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "toolsXXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  // Whole blocks at a time: large files are read quickly, and files whose size says more
  // than they hold (as in /sys) still give what they hold.
  std::string data;
  std::string block(1 << 20, '\0');
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    data.append(block, 0, static_cast<std::size_t>(in.gcount()));
  return data;
}

void write_file(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string &path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

long long size_of(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

std::string le16(int value) {
  return bytes({value & 0xFF, (value >> 8) & 0xFF});
}

std::string le32(long long value) {
  std::string s;
  for (int i = 0; i < 4; ++i)
    s.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return s;
}

std::string random_bytes(std::size_t n, std::uint32_t seed, double zero_share) {
  std::mt19937 rng(seed);
  // Stretches of non-zero bytes and zero runs of 1 to 200 bytes whose lengths give about the
  // asked share of zeros; four bytes from each draw, so that large inputs come quickly.
  std::string s(n, '\0');
  std::size_t at = 0;
  while (at < n) {
    std::size_t zeros = zero_share > 0 ? 1 + rng() % 200 : 0;
    std::size_t literal =
        zero_share > 0
            ? static_cast<std::size_t>(static_cast<double>(zeros) * (1 - zero_share) / zero_share) +
                  1
            : n;
    for (std::size_t end = std::min(n, at + literal); at < end;) {
      std::uint32_t r = rng();
      for (int k = 0; k < 4 && at < end; ++k, r >>= 8)
        s[at++] = static_cast<char>(1 + (r & 0xFF) % 255);
    }
    at = std::min(n, at + zeros);
  }
  return s;
}

} // namespace testing_support
