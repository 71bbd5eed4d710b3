/*
 * Each call opens the log for appending and closes it again, so successive figures add up.
 */
#include "figures.hpp"

#include <fstream>

#ifndef RELIABILITY_FIGURES
#error "RELIABILITY_FIGURES must name the figures log"
#endif

namespace reliability {

void record_figure(const std::string &name, long long value) {
  std::ofstream(RELIABILITY_FIGURES, std::ios::app) << name << ' ' << value << '\n';
}

} // namespace reliability
