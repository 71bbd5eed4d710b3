// Paths as text: the folder and the last name of a path. Every program splits a path here, so
// that a default output lands in the same place (the current folder) on every system.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Which separators a path uses: a slash alone, or on Windows also a backslash and a drive.
enum class PathRules { posix, windows };

#ifdef _WIN32
inline constexpr PathRules kHostPathRules = PathRules::windows;
#else
inline constexpr PathRules kHostPathRules = PathRules::posix;
#endif

// Splits a path into its folder ("." when it has none) and its last name. Under the Windows
// rules a backslash and a drive ("C:") end a folder as a slash does, and the root of a drive
// keeps its separator ("C:\").
void split_path(const std::string &path, std::string &dir, std::string &name,
                PathRules rules = kHostPathRules);

// The last name of a path: "X.REC" of "C:\d\X.REC" on Windows, of "d/X.REC" everywhere.
std::string base_name(const std::string &path, PathRules rules = kHostPathRules);

} // namespace host
