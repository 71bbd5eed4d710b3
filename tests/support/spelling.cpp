#include "support/spelling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

constexpr std::string_view kLongStart = "\\\\?\\";
constexpr std::string_view kLongRoot = "\\\\?\\Z:\\";

// How the name that follows a spelled folder in the text is given back.
enum class Rest {
  kept,  // as it stands
  plain, // "\" between its parts becomes "/"
  json,  // the same, with "\" written "\\" as JSON writes it
};

struct Form {
  std::string spelled;
  std::string given;
  Rest rest = Rest::kept;
};

// "\x1b": how the programs show a control byte in a name.
bool shown_control_byte(const std::string &text, std::size_t at) {
  return text.compare(at, 2, "\\x") == 0 && at + 3 < text.size() &&
         std::isxdigit(static_cast<unsigned char>(text[at + 2])) &&
         std::isxdigit(static_cast<unsigned char>(text[at + 3]));
}

// Copies the name at text[at] to out, turned back as rest says, up to the first character no
// test's name holds (a quote, a blank, a colon, the end of a line); returns where it ended.
std::size_t name_turned_back(const std::string &text, std::size_t at, Rest rest, std::string &out) {
  if (rest == Rest::kept)
    return at;
  constexpr std::string_view kEnds = "\"' :\t\r\n,;()";
  while (at < text.size() && kEnds.find(text[at]) == std::string_view::npos) {
    if (rest == Rest::json && text.compare(at, 2, "\\\\") == 0) {
      out += '/';
      at += 2;
    } else if (rest == Rest::json && text[at] == '\\') {
      break; // another escape: the name has ended
    } else if (shown_control_byte(text, at)) {
      out.append(text, at, 4);
      at += 4;
    } else {
      out += text[at] == '\\' ? '/' : text[at];
      ++at;
    }
  }
  return at;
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
  std::vector<Form> forms;
  for (const auto &[spelling, given] : spelled.back) {
    // A name joined to a "\\?\" folder is shown as the program opened it, with "\" between
    // its parts where the file it came from wrote "/" ("maps/a.tmx" beside a manifest).
    bool long_form = spelling.starts_with(kLongStart);
    Rest rest = long_form ? Rest::plain : Rest::kept;
    Rest json_rest = long_form ? Rest::json : Rest::kept;
    std::string folder = given.empty() || given.back() == '/' ? given : given + "/";
    forms.push_back({spelling + "\\", folder, rest});
    forms.push_back({json_escaped(spelling + "\\"), json_escaped(folder), json_rest});
    forms.push_back({spelling, given});
    forms.push_back({json_escaped(spelling), json_escaped(given)});
    // A name shown beside a spelled file ("build M.json" names its sources from M.json's
    // folder): the folder the test left out ("") or wrote. ".\" is left as it is: there the
    // program's own "./" and a folder left out cannot be told apart.
    std::size_t cut = spelling.find_last_of('\\');
    if (cut != std::string::npos && spelling.compare(0, cut, ".") != 0 &&
        !spelling.ends_with('\\')) {
      std::size_t slash = given.find_last_of('/');
      std::string given_folder = slash == std::string::npos ? "" : given.substr(0, slash + 1);
      forms.push_back({spelling.substr(0, cut + 1), given_folder, rest});
      // "." joined to a "\\?\" folder is shown as the folder itself, which has no "." part.
      if (long_form)
        forms.push_back(
            {spelling.substr(0, cut), given_folder.empty() ? "." : given_folder.substr(0, slash)});
    }
  }
  // A "\\?\Z:\" path that no longer form gives back (a path a file named, such as
  // "/etc/passwd") is the Linux path that wine's drive Z: stands for.
  forms.push_back({std::string(kLongRoot), "/", Rest::plain});
  forms.push_back({json_escaped(std::string(kLongRoot)), "/", Rest::json});
  std::sort(forms.begin(), forms.end(),
            [](const Form &a, const Form &b) { return a.spelled.size() > b.spelled.size(); });
  // From the left, the longest form at each place, so that a shorter path inside a longer
  // one (".\001-A.pic" inside ".\.\001-A.pic") is never given back on its own.
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    auto form = std::find_if(forms.begin(), forms.end(), [&](const Form &f) {
      return text.compare(at, f.spelled.size(), f.spelled) == 0;
    });
    if (form == forms.end()) {
      out += text[at++];
      continue;
    }
    out += form->given;
    at = name_turned_back(text, at + form->spelled.size(), form->rest, out);
  }
  return out;
}

} // namespace testing_support
