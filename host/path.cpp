#include "path.hpp"

namespace host {

namespace {

void split_posix(const std::string &path, std::string &dir, std::string &name) {
  std::size_t slash = path.find_last_of('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

void split_windows(const std::string &path, std::string &dir, std::string &name) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos && path.size() >= 2 && path[1] == ':')
    cut = 1; // "C:name": the drive's current folder
  if (cut == std::string::npos) {
    dir = ".";
    name = path;
    return;
  }
  name = path.substr(cut + 1);
  dir = path.substr(0, cut);
  // The root of a drive, or of the current drive, keeps its separator: "C:\", "\".
  if (dir.empty() || dir.back() == ':' || path[cut] == ':')
    dir = path.substr(0, cut + 1);
}

} // namespace

void split_path(const std::string &path, std::string &dir, std::string &name, PathRules rules) {
  if (rules == PathRules::windows)
    split_windows(path, dir, name);
  else
    split_posix(path, dir, name);
}

std::string base_name(const std::string &path, PathRules rules) {
  std::string dir, name;
  split_path(path, dir, name, rules);
  return name;
}

} // namespace host
