#include "host/path.hpp"

namespace host {

bool is_path_separator(char c, PathRules rules) {
  return c == '/' || (rules == PathRules::windows && c == '\\');
}

void split_path(const std::string &path, std::string &dir, std::string &name, PathRules rules) {
  std::size_t cut = rules == PathRules::windows ? path.find_last_of("/\\") : path.find_last_of('/');
  bool windows = rules == PathRules::windows;
  if (windows && cut == std::string::npos && path.size() >= 2 && path[1] == ':')
    cut = 1; // "C:name": the drive's current folder
  if (cut == std::string::npos) {
    dir = ".";
    name = path;
    return;
  }
  name = path.substr(cut + 1);
  dir = path.substr(0, cut);
  // A root keeps its separator: "/", "\", "C:\", "\\?\C:\"; and "C:" keeps its colon.
  bool root = dir.empty() || (windows && (dir.back() == ':' || path[cut] == ':'));
  if (root)
    dir = path.substr(0, cut + 1);
}

std::string folder_of(const std::string &path, PathRules rules) {
  std::string dir, name;
  split_path(path, dir, name, rules);
  return dir;
}

std::string name_of(const std::string &path, PathRules rules) {
  std::string dir, name;
  split_path(path, dir, name, rules);
  return name;
}

namespace {

// A "\\?\" path is given to the file system as it stands: "." and ".." in a name joined to
// one (a tileset "../sets/a.tsx" beside a map) are resolved here, and "/" becomes "\\".
std::string join_long(const std::string &dir, const std::string &name) {
  constexpr std::size_t kRoot = 6; // "\\?\Z:"
  std::string out = dir;
  while (out.size() > kRoot && out.back() == '\\')
    out.pop_back();
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find_first_of("/\\", at);
    std::string part = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? name.size() + 1 : end + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      std::size_t cut = out.find_last_of('\\');
      if (cut != std::string::npos && cut >= kRoot)
        out.erase(cut);
      continue;
    }
    out += "\\" + part;
  }
  return out.size() == kRoot ? out + "\\" : out; // the drive's root keeps its separator
}

} // namespace

std::string join_path(const std::string &dir, const std::string &name, PathRules rules) {
  bool windows = rules == PathRules::windows;
  if (dir.empty())
    return name;
  if (windows && dir.rfind("\\\\?\\", 0) == 0 &&
      (name.find("..") != std::string::npos || name.find('/') != std::string::npos ||
       name.find(".\\") != std::string::npos))
    return join_long(dir, name);
  if (is_path_separator(dir.back(), rules) || (windows && dir.back() == ':'))
    return dir + name;
  // On Windows the separator the folder already has: "\\" in a "\\?\" path (which takes no
  // "/") and wherever the user typed it, "/" where the user typed that.
  bool backslash = windows && dir.find('\\') != std::string::npos;
  return dir + (backslash ? "\\" : "/") + name;
}

bool end_dropped_on_windows(const std::string &path, PathRules rules) {
  std::size_t end = path.size();
  while (end > 1 && is_path_separator(path[end - 1], rules))
    --end;
  std::string name = name_of(path.substr(0, end), rules);
  if (name.empty() || name == "." || name == "..")
    return false;
  return name.back() == ' ' || name.back() == '.';
}

} // namespace host
