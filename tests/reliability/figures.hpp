// Counts of what the reliability tests did, appended to a log that docs/reliability.md is
// made from.
#pragma once

#include <string>

namespace reliability {

// Adds one "name value" line to the figures log of this build.
void record_figure(const std::string &name, long long value);

} // namespace reliability
