// Writes SIZE bytes of benchmark input to standard output: random non-zero bytes, with about
// ZERO_SHARE of all bytes in zero runs of up to 600 bytes.
//
//   make_input SIZE [ZERO_SHARE [SEED]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_input SIZE [ZERO_SHARE [SEED]]\n");
    return 2;
  }
  unsigned long long size = std::strtoull(argv[1], nullptr, 10);
  double zero_share = argc > 2 ? std::atof(argv[2]) : 0.0;
  std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  std::uniform_int_distribution<int> run(1, 600);
  std::vector<unsigned char> buf(1 << 20);
  // Alternate a literal stretch and a zero run whose lengths give the asked share of zeros.
  unsigned long long written = 0;
  std::size_t fill = 0;
  auto put = [&](unsigned char c) {
    buf[fill++] = c;
    if (fill == buf.size()) {
      std::fwrite(buf.data(), 1, fill, stdout);
      fill = 0;
    }
    ++written;
  };
  while (written < size) {
    int zeros = zero_share > 0 ? run(rng) : 0;
    int literal =
        zero_share > 0 ? static_cast<int>(zeros * (1 - zero_share) / zero_share) + 1 : 1 << 20;
    for (int i = 0; i < literal && written < size; ++i)
      put(static_cast<unsigned char>(1 + rng() % 255));
    for (int i = 0; i < zeros && written < size; ++i)
      put(0);
  }
  std::fwrite(buf.data(), 1, fill, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
