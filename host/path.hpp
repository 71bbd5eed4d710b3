// Paths as the user types them. Everywhere a folder ends at "/"; on Windows also at "\" and at
// a drive ("C:name" is the name in drive C's current folder), so that "..\x\R.REC",
// "Z:\x\R.REC" and "\\?\Z:\x\R.REC" name their folder as "../x/R.REC" does.
#pragma once

#include <string>

namespace host {

enum class PathRules { posix, windows };
#ifdef _WIN32
inline constexpr PathRules kNativePathRules = PathRules::windows;
#else
inline constexpr PathRules kNativePathRules = PathRules::posix;
#endif

bool is_path_separator(char c, PathRules rules = kNativePathRules);

// Splits a path into its folder ("." when it has none) and its last name. A root keeps its
// separator ("/", "\", "C:\", "\\?\C:\"), and "C:" stands for drive C's current folder.
void split_path(const std::string &path, std::string &dir, std::string &name,
                PathRules rules = kNativePathRules);
std::string folder_of(const std::string &path, PathRules rules = kNativePathRules);
std::string name_of(const std::string &path, PathRules rules = kNativePathRules);

// The name inside the folder, joined by "/", or on Windows by "\" where the folder has one
// (a "\\?\" path takes no "/").
std::string join_path(const std::string &dir, const std::string &name,
                      PathRules rules = kNativePathRules);

// True when the path's last name (past any separators at its end) ends in a blank or a dot,
// which Windows drops from a name ("o2 " is made as "o2"): such a name is refused on every
// system alike. "." and ".." are names of their own.
bool end_dropped_on_windows(const std::string &path, PathRules rules = kNativePathRules);

} // namespace host
