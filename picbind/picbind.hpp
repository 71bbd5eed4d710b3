// The operations of the image record tool. Each prints its own lines and gives the exit status.
#pragma once

#include <optional>
#include <string>

namespace picbind {

// The usage text. Its first line names the sound tool, " TUNEBIND", as the tool always has:
// kept on purpose, callers compare it.
std::string usage_text();

// A new record file (head, font, palette) whose first entry is the picture, plain or
// compressed; it replaces any file of that name once the whole entry stands. The code name is
// `name` when given (--name), else it is asked for on standard input.
int create_record_with_picture(const std::string &record, const std::string &picture, bool compress,
                               const std::optional<std::string> &name);
// One picture appended to an existing record file, plain or compressed, whole or not at all.
int add_picture(const std::string &record, const std::string &picture, bool compress,
                const std::optional<std::string> &name);
// One line for each entry (two for a compressed one).
int list_pictures(const std::string &record);

} // namespace picbind
