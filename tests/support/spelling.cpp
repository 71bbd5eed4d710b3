#include "support/spelling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

bool programs_are_windows() {
  return TOOLS_UNDER_WINE != 0;
}

std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string spell_one(const std::string &arg, const fs::path &cwd, const std::string &spelling) {
  if (arg.empty())
    return arg;
  bool absolute = arg.front() == '/';
  // Whole, without "." and "..", which a "\\?\" path does not take; a trailing "/" stays.
  std::string whole = (absolute ? fs::path(arg) : cwd / arg).lexically_normal().string();
  if (spelling == "dot")
    return absolute ? backslashed(arg) : ".\\" + backslashed(arg);
  if (spelling == "up")
    return absolute ? "Z:" + backslashed(arg)
                    : "..\\" + cwd.filename().string() + "\\" + backslashed(arg);
  if (spelling == "drive")
    return "Z:" + backslashed(whole);
  if (spelling == "long")
    return "\\\\?\\Z:" + backslashed(whole);
  throw std::runtime_error("TEST_PATH_SPELLING is one of dot, up, drive, long: " + spelling);
}

// Which of a rectool command's words are paths: its first positional words (ENTRY and TEXT
// are not) and the values of -o and --palette; "-" is standard input or output.
std::vector<bool> rectool_paths(const std::vector<std::string> &args) {
  std::vector<bool> is_path(args.size(), false);
  if (args.empty())
    return is_path;
  const std::string &command = args[0];
  std::size_t positional_paths = command == "check" || command == "html"            ? args.size()
                                 : command == "import" || command == "import-tiles" ? 2
                                 : command == "import-map"                          ? 3
                                                                                    : 1;
  const std::set<std::string> path_values = {"-o", "--palette"};
  const std::set<std::string> other_values = {
      "--kind",    "--scale",   "--width",   "--dither", "--transparent",
      "--advance", "--missing", "--columns", "--layer",  "--empty"};
  bool options_ended = false;
  std::size_t positional = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string &word = args[i];
    if (!options_ended && word.size() >= 2 && word[0] == '-') {
      if (word == "--") {
        options_ended = true;
        continue;
      }
      if (word.find('=') != std::string::npos)
        continue; // -o=NAME stays as it is
      if (path_values.count(word) != 0 && i + 1 < args.size()) {
        ++i;
        is_path[i] = args[i] != "-";
      } else if (other_values.count(word) != 0)
        ++i;
      continue;
    }
    is_path[i] = positional++ < positional_paths && word != "-";
  }
  return is_path;
}

// The record tools: OPTION FILE..., and --name CODE (or --name=CODE) anywhere among them.
std::vector<bool> record_tool_paths(const std::vector<std::string> &args) {
  std::vector<bool> is_path(args.size(), false);
  bool option_seen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--name")
      ++i;
    else if (!args[i].starts_with("--"))
      is_path[i] = std::exchange(option_seen, true);
  }
  return is_path;
}

std::vector<bool> paths_of(const std::string &tool, const std::vector<std::string> &args) {
  if (tool == "rectool")
    return rectool_paths(args);
  if (tool == "picbind" || tool == "tunebind" || tool == "mapbind")
    return record_tool_paths(args);
  std::vector<bool> is_path(args.size(), false);
  if (tool == "numcast") // INPUT OUTPUT COUNT, or --help
    for (std::size_t i = 0; i < args.size() && i < 2; ++i)
      is_path[i] = !args[i].starts_with("--");
  return is_path;
}

std::string json_escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  return out;
}

} // namespace

std::string path_spelling() {
  const char *asked = std::getenv("TEST_PATH_SPELLING");
  if (!programs_are_windows() || asked == nullptr || std::string_view(asked) != "mixed")
    return programs_are_windows() && asked ? asked : "";
  static const char *const kTurns[] = {"", "dot", "up", "drive", "long"};
  static std::size_t turn = [] {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test
               ? std::hash<std::string>{}(std::string(test->test_suite_name()) + "." + test->name())
               : 0;
  }();
  return kTurns[turn++ % std::size(kTurns)];
}

Spelled spell_paths(const std::string &program, const std::vector<std::string> &args,
                    const std::string &cwd, const std::string &spelling) {
  Spelled spelled{args, {}};
  if (spelling.empty())
    return spelled;
  fs::path folder = fs::absolute(cwd.empty() ? fs::current_path() : fs::path(cwd));
  std::string tool = fs::path(program).filename().string();
  std::vector<bool> is_path = paths_of(tool, args);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!is_path[i])
      continue;
    spelled.args[i] = spell_one(args[i], folder, spelling);
  }
  // A path whose spelling cannot be told apart from another's in what the program prints
  // (the same whole path as "./in.bin" and "in.bin" have, or the folder of another's, as "-o ."
  // is of "R") keeps the test's own spelling.
  auto as_folder = [](const std::string &path) {
    return path.ends_with('\\') ? path : path + "\\";
  };
  auto clashes = [&](std::size_t i) {
    for (std::size_t j = 0; j < args.size(); ++j)
      if (j != i && is_path[j] && args[j] != args[i] &&
          (spelled.args[j] == spelled.args[i] ||
           spelled.args[j].starts_with(as_folder(spelled.args[i]))))
        return true;
    return false;
  };
  std::vector<bool> kept(args.size(), false);
  for (std::size_t i = 0; i < args.size(); ++i)
    kept[i] = is_path[i] && clashes(i);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (kept[i])
      spelled.args[i] = args[i];
    else if (spelled.args[i] != args[i])
      spelled.back.emplace_back(spelled.args[i], args[i]);
  }
  return spelled;
}

std::string unspell(std::string text, const Spelled &spelled) {
  if (spelled.back.empty())
    return text;
  // Each spelled path, and a folder's with the separator of a name shown inside it, plain and
  // as JSON writes it.
  std::vector<std::pair<std::string, std::string>> forms;
  for (const auto &[spelling, given] : spelled.back) {
    std::string folder = given.empty() || given.back() == '/' ? given : given + "/";
    forms.emplace_back(spelling + "\\", folder);
    forms.emplace_back(json_escaped(spelling + "\\"), json_escaped(folder));
    forms.emplace_back(spelling, given);
    forms.emplace_back(json_escaped(spelling), json_escaped(given));
  }
  std::sort(forms.begin(), forms.end(),
            [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
  // From the left, the longest form at each place, so that a shorter path inside a longer
  // one (".\001-A.pic" inside ".\.\001-A.pic") is never given back on its own.
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    auto form = std::find_if(forms.begin(), forms.end(), [&](const auto &f) {
      return text.compare(at, f.first.size(), f.first) == 0;
    });
    if (form == forms.end()) {
      out += text[at++];
      continue;
    }
    out += form->second;
    at += form->first.size();
  }
  return out;
}

} // namespace testing_support
