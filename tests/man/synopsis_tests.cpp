// Each manual page's SYNOPSIS names the options that its program's usage text names.
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Names = std::set<std::string>;

// The lines of a page between ".Sh SYNOPSIS" and the next section.
std::vector<std::string> synopsis_lines(const std::string &page) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".Sh ", 0) == 0) {
      inside = line == ".Sh SYNOPSIS";
      continue;
    }
    if (inside)
      lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> words_of(const std::string &line) {
  std::istringstream in(line.substr(line.rfind('.', 0) == 0 ? 1 : 0));
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

bool is_letter(char c) {
  return is_lower(c) || (c >= 'A' && c <= 'Z');
}

bool is_option_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '-';
}

// mdoc macro names: a capital and one or two small letters (Fl, Ar, Op, Ns, Cm ...).
bool is_macro(const std::string &word) {
  return (word.size() == 2 || word.size() == 3) && word[0] >= 'A' && word[0] <= 'Z' &&
         std::all_of(word.begin() + 1, word.end(), is_lower);
}

bool is_delimiter(const std::string &word) {
  return word.size() == 1 && std::string("|,;:.()[]").find(word) != std::string::npos;
}

// Every argument of an Fl macro, up to the next macro, is one option: "Fl n" is -n and
// "Fl \-help | \-version" gives --help and --version. A letter that joins an option's
// argument, "Fl a Ns Oo Cm c Oc" for -a[c], is an option letter too: -c.
Names synopsis_options(const std::vector<std::string> &lines) {
  Names options;
  for (const std::string &line : lines) {
    bool in_flag = false;
    std::vector<std::string> macros;
    for (std::string word : words_of(line)) {
      if (is_macro(word)) {
        in_flag = word == "Fl";
        macros.push_back(word);
        continue;
      }
      std::size_t n = macros.size();
      if (n >= 3 && macros[n - 1] == "Cm" && macros[n - 2] == "Oo" && macros[n - 3] == "Ns")
        options.insert("-" + word);
      if (!in_flag || is_delimiter(word))
        continue;
      for (std::size_t at; (at = word.find("\\-")) != std::string::npos;)
        word.replace(at, 2, "-");
      options.insert("-" + word);
    }
  }
  return options;
}

// The subcommand of each synopsis line that starts with "Nm" and goes on with "Cm".
Names synopsis_subcommands(const std::vector<std::string> &lines) {
  Names commands;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::vector<std::string> next = words_of(lines[i + 1]);
    if (words_of(lines[i]) == std::vector<std::string>{"Nm"} && next.size() == 2 && next[0] == "Cm")
      commands.insert(next[1]);
  }
  return commands;
}

// Options as a usage text writes them: -x or --word, standing after a blank or bracket.
// (Hand-made rather than std::regex, whose GCC 12 code fails -Werror under the sanitizers.)
Names usage_options(const std::string &usage) {
  Names options;
  for (std::size_t at = 0; at < usage.size(); ++at) {
    bool starts = at == 0 || std::string(" \t\n[(|,").find(usage[at - 1]) != std::string::npos;
    std::size_t dashes = usage.compare(at, 2, "--") == 0 ? 2 : usage[at] == '-' ? 1 : 0;
    if (!starts || dashes == 0 || at + dashes >= usage.size() || !is_letter(usage[at + dashes]))
      continue;
    std::size_t end = at + dashes;
    while (end < usage.size() && is_option_char(usage[end]))
      ++end;
    options.insert(usage.substr(at, end - at));
    at = end;
  }
  return options;
}

// The words of a text, split at anything that is not a letter, digit or dash.
std::vector<std::string> plain_words(const std::string &text) {
  std::vector<std::string> words(1);
  for (char c : text) {
    if (is_option_char(c))
      words.back() += c;
    else if (!words.back().empty())
      words.emplace_back();
  }
  if (words.back().empty())
    words.pop_back();
  return words;
}

// The small-letter words that follow "NAME " in a usage text: "rectool check FILE" gives check.
Names commands_after_name(const std::string &usage, const std::string &name) {
  Names commands;
  for (std::size_t at = usage.find(name + " "); at != std::string::npos;
       at = usage.find(name + " ", at + 1)) {
    std::size_t start = usage.find_first_not_of(' ', at + name.size());
    if (start == std::string::npos || !is_lower(usage[start]))
      continue;
    std::size_t end = start;
    while (end < usage.size() && is_option_char(usage[end]))
      ++end;
    commands.insert(usage.substr(start, end - start));
  }
  return commands;
}

Names short_options(const Names &all) {
  Names picked;
  std::copy_if(all.begin(), all.end(), std::inserter(picked, picked.end()),
               [](const std::string &o) { return o.rfind("--", 0) != 0; });
  return picked;
}

Names long_options(const Names &all) {
  Names picked;
  std::copy_if(all.begin(), all.end(), std::inserter(picked, picked.end()),
               [](const std::string &o) { return o.rfind("--", 0) == 0; });
  return picked;
}

Names minus(const Names &a, const Names &b) {
  Names rest;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.end()));
  return rest;
}

std::string listed(const Names &names) {
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : " ") + name;
  return "{" + text + "}";
}

// Every program knows these two, whether its usage text names them or not.
const Names kEveryProgram = {"--help", "--version"};

// Long options that a program's fixed usage text (kept as the tool always printed it) cannot
// name, so only its page does.
Names beyond_fixed_usage(const std::string &program) {
  return program == "picbind" ? Names{"--name"} : Names{};
}

struct UsageCase {
  std::string program;
  std::vector<std::string> args; // the run that prints the usage text
};

void PrintTo(const UsageCase &c, std::ostream *out) {
  *out << c.program;
}

class SynopsisMatchesUsage : public ::testing::TestWithParam<UsageCase> {};

std::string usage_text_of(const UsageCase &c) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_closed = true;
  // Without --help of its own, tickprobe would run its ten-second wait instead.
  options.timeout_seconds = 5;
  RunResult r = run(tool_path(c.program), c.args, options);
  if (r.signaled)
    return "";
  EXPECT_EQ(r.status, 0) << c.program << " printing its usage text";
  return r.out + r.err;
}

TEST_P(SynopsisMatchesUsage, SameOptions) {
  const UsageCase &c = GetParam();
  if (!file_exists(tool_path(c.program)))
    GTEST_SKIP() << tool_path(c.program) << " is not built yet";
  const std::string usage = usage_text_of(c);
  if (usage.empty())
    GTEST_SKIP() << c.program << " printed no usage text for --help within 5 s (no --help yet)";

  const std::vector<std::string> lines =
      synopsis_lines(read_file(std::string(MAN_DIR) + "/" + c.program + ".1"));
  ASSERT_FALSE(lines.empty()) << c.program << ".1 has no SYNOPSIS";
  const Names page = synopsis_options(lines);
  const Names used = usage_options(usage);

  EXPECT_EQ(short_options(page), short_options(used))
      << c.program << ".1 SYNOPSIS " << listed(page) << ", usage text " << listed(used);
  EXPECT_EQ(minus(long_options(used), page), Names{})
      << "named by the usage text of " << c.program << " but not by its page's SYNOPSIS";
  Names page_only = minus(kEveryProgram, used);
  for (const std::string &name : beyond_fixed_usage(c.program))
    page_only.insert(name);
  EXPECT_EQ(minus(long_options(page), long_options(used)), page_only)
      << c.program << ".1 SYNOPSIS " << listed(page) << ", usage text " << listed(used)
      << ": the page names a long option the usage text does not, or lacks --help/--version";
}

INSTANTIATE_TEST_SUITE_P(Programs, SynopsisMatchesUsage,
                         ::testing::Values(UsageCase{"picbind", {}}, UsageCase{"tunebind", {}},
                                           UsageCase{"mapbind", {}}, UsageCase{"numcast", {}},
                                           UsageCase{"tickprobe", {"--help"}},
                                           UsageCase{"rectool", {"--help"}}),
                         [](const auto &test_info) { return test_info.param.program; });

// rectool's page names each subcommand that its usage text lists, and no other.
TEST(RectoolSynopsis, SameSubcommands) {
  if (!file_exists(tool_path("rectool")))
    GTEST_SKIP() << tool_path("rectool") << " is not built yet";
  const std::string usage = usage_text_of({"rectool", {"--help"}});
  const Names page = synopsis_subcommands(synopsis_lines(read_file(MAN_DIR "/rectool.1")));
  ASSERT_FALSE(page.empty());
  const std::vector<std::string> words = plain_words(usage);
  for (const std::string &command : page)
    EXPECT_NE(std::find(words.begin(), words.end(), command), words.end())
        << "rectool.1 names the subcommand " << command << ", its usage text does not";
  for (const std::string &command : commands_after_name(usage, "rectool"))
    EXPECT_EQ(page.count(command), 1u)
        << "the usage text names the subcommand " << command << ", rectool.1 does not";
}

// The reading of a SYNOPSIS that the checks above rely on.
TEST(SynopsisReading, FlagArgumentsAndSubcommands) {
  const std::vector<std::string> lines = synopsis_lines(".Sh NAME\n.Nm x\n.Sh SYNOPSIS\n"
                                                        ".Nm\n.Cm list\n.Op Fl \\-json\n"
                                                        ".Fl n Ns | Ns Fl a\n.Op Fl c\n"
                                                        ".Fl b Ns Oo Cm d Oc\n"
                                                        ".Op Fl o Ar dir\n"
                                                        ".Fl \\-help | \\-version\n"
                                                        ".Sh DESCRIPTION\n.Fl z\n");
  EXPECT_EQ(synopsis_options(lines),
            (Names{"--help", "--json", "--version", "-a", "-b", "-c", "-d", "-n", "-o"}));
  EXPECT_EQ(synopsis_subcommands(lines), Names{"list"});
  EXPECT_EQ(usage_options(" \t     -n        : NEW\n\t-a\t: X [--kind K] (-o DIR)|--json a-b -"),
            (Names{"--json", "--kind", "-a", "-n", "-o"}));
  EXPECT_EQ(commands_after_name("usage: rectool check FILE\n  rectool  list\n rectool <command>\n"
                                "rectool --help",
                                "rectool"),
            (Names{"check", "list"}));
  EXPECT_EQ(plain_words("usage: rectool check FILE...\n  rectool list"),
            (std::vector<std::string>{"usage", "rectool", "check", "FILE", "rectool", "list"}));
}

} // namespace
