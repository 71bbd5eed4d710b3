// A look at a record file before a run opens it for writing: a check that can refuse the run
// while nothing has been written yet.
#pragma once

#include "formats/source.hpp"

#include <functional>
#include <string>

namespace host {

// Runs check over the file under the record's name as it stands, under a reader's hold (so a
// running add is waited for and never taken for damage), and gives its status. Where no
// regular file can be read under the name, or another run holds it too long, there is nothing
// to judge: the status is 0, and the writer says in its own words why it cannot go on.
int look_before_writing(const std::string &record,
                        const std::function<int(const formats::Source &)> &check);

// The same for a run that replaces the file: a regular file under the name that cannot be read
// cannot be told to be a record, so `unreadable` is given the system's reason and its status
// ends the run before anything is written.
int look_before_replacing(const std::string &record,
                          const std::function<int(const formats::Source &)> &check,
                          const std::function<int(const std::string &why)> &unreadable);

} // namespace host
