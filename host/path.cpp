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

std::string join_path(const std::string &dir, const std::string &name, PathRules rules) {
  bool windows = rules == PathRules::windows;
  if (dir.empty())
    return name;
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
