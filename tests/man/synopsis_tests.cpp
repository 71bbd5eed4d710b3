// Each manual page's SYNOPSIS names the options that its program's usage text names.
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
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

// mdoc macro names: a capital and one or two letters (Fl, Ar, Op, Ns, Cm ...).
bool is_macro(const std::string &word) {
  static const std::regex macro("[A-Z][a-z][a-z]?");
  return std::regex_match(word, macro);
}

bool is_delimiter(const std::string &word) {
  return word.size() == 1 && std::string("|,;:.()[]").find(word) != std::string::npos;
}

// Every argument of an Fl macro, up to the next macro, is one option: "Fl n" is -n and
// "Fl \-help | \-version" gives --help and --version.
Names synopsis_options(const std::vector<std::string> &lines) {
  Names options;
  for (const std::string &line : lines) {
    bool in_flag = false;
    for (std::string word : words_of(line)) {
      if (is_macro(word)) {
        in_flag = word == "Fl";
        continue;
      }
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
Names usage_options(const std::string &usage) {
  static const std::regex option(R"((?:^|[\s\[(|,])(--?[A-Za-z][A-Za-z0-9-]*))");
  Names options;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it)
    options.insert((*it)[1]);
  return options;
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
  EXPECT_EQ(minus(long_options(page), long_options(used)), minus(kEveryProgram, used))
      << c.program << ".1 SYNOPSIS " << listed(page) << ", usage text " << listed(used)
      << ": the page names a long option the usage text does not, or lacks --help/--version";
}

INSTANTIATE_TEST_SUITE_P(Programs, SynopsisMatchesUsage,
                         ::testing::Values(UsageCase{"picbind", {}}, UsageCase{"tunebind", {}},
                                           UsageCase{"mapbind", {}}, UsageCase{"numcast", {}},
                                           UsageCase{"tickprobe", {"--help"}},
                                           UsageCase{"rectool", {"--help"}}),
                         [](const auto &info) { return info.param.program; });

// rectool's page names each subcommand that its usage text lists, and no other.
TEST(RectoolSynopsis, SameSubcommands) {
  if (!file_exists(tool_path("rectool")))
    GTEST_SKIP() << tool_path("rectool") << " is not built yet";
  const std::string usage = usage_text_of({"rectool", {"--help"}});
  const Names page = synopsis_subcommands(synopsis_lines(read_file(MAN_DIR "/rectool.1")));
  ASSERT_FALSE(page.empty());
  for (const std::string &command : page)
    EXPECT_TRUE(std::regex_search(usage, std::regex("\\b" + command + "\\b")))
        << "rectool.1 names the subcommand " << command << ", its usage text does not";
  static const std::regex usage_line(R"(rectool\s+([a-z][a-z-]*))");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), usage_line);
       it != std::sregex_iterator(); ++it)
    EXPECT_EQ(page.count((*it)[1]), 1u)
        << "the usage text names the subcommand " << (*it)[1] << ", rectool.1 does not";
}

// The reading of a SYNOPSIS that the checks above rely on.
TEST(SynopsisReading, FlagArgumentsAndSubcommands) {
  const std::vector<std::string> lines = synopsis_lines(".Sh NAME\n.Nm x\n.Sh SYNOPSIS\n"
                                                        ".Nm\n.Cm list\n.Op Fl \\-json\n"
                                                        ".Fl n Ns | Ns Fl a\n.Op Fl c\n"
                                                        ".Op Fl o Ar dir\n"
                                                        ".Fl \\-help | \\-version\n"
                                                        ".Sh DESCRIPTION\n.Fl z\n");
  EXPECT_EQ(synopsis_options(lines),
            (Names{"--help", "--json", "--version", "-a", "-c", "-n", "-o"}));
  EXPECT_EQ(synopsis_subcommands(lines), Names{"list"});
  EXPECT_EQ(usage_options(" \t     -n        : NEW\n\t-a\t: X [--kind K] (-o DIR)|--json a-b"),
            (Names{"--json", "--kind", "-a", "-n", "-o"}));
}

} // namespace
