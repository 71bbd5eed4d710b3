// What the rectool tests share: the golden files, record files built byte by byte, and a
// folder's whole content for proving that a run left it as it was.
#pragma once

#include "support/files.hpp"
#include "support/record_bytes.hpp"
#include "support/run.hpp"

#include <map>
#include <string>
#include <vector>

namespace rectool_tests {

std::string fixture(const std::string &name);

// Runs build/bin/rectool in the folder.
testing_support::RunResult rectool(const std::vector<std::string> &args, const std::string &cwd,
                                   long long file_size_limit = -1);

// Records byte by byte and folder snapshots: the builder every suite shares.
using testing_support::image_entry;
using testing_support::image_head;
using testing_support::image_record;
using testing_support::snapshot;
using testing_support::sound_head;
using testing_support::sound_record;

} // namespace rectool_tests
