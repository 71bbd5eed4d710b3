// What the rectool tests share: the golden files, record files built byte by byte, and a
// folder's whole content for proving that a run left it as it was.
#pragma once

#include "support/files.hpp"
#include "support/run.hpp"

#include <map>
#include <string>
#include <vector>

namespace rectool_tests {

std::string fixture(const std::string &name);

// Runs build/bin/rectool in the folder.
testing_support::RunResult rectool(const std::vector<std::string> &args, const std::string &cwd,
                                   long long file_size_limit = -1);

// Every file below the folder (links as "-> target"), by relative name.
std::map<std::string, std::string> snapshot(const std::string &folder);

// An image record entry: length, flag, the 10-byte name field, the stored data.
std::string image_entry(const std::string &name_field, bool compressed, const std::string &data);
// An image record head with this count.
std::string image_head(int count);
// A sound record header.
std::string sound_head(int mods, int wavs, long long wavpos);

} // namespace rectool_tests
