// Inside host/: what each platform gives the record updates that are the same on every one.
#pragma once

#include <string>

namespace host {

// The longest name the folder takes.
long name_limit(const std::string &dir);

} // namespace host
