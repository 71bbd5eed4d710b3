// `cmake --install` into a private prefix: what lands where, that the installed programs run,
// and what the bash completion offers.
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Installs the build into a temporary prefix by running cmake itself, compares the tree with a
// list derived from the programs present, tries the installed picbind and uninstalls again.
// built_programs decides which files, modes and pages are expected, so a partial build is held
// only to what it made. run_in starts each child in a chosen folder, which keeps relative names
// such as R.REC inside a temporary one. The completion cases need no install: they source the
// completion file from the source tree in a fresh bash and compare what it offers.
const std::vector<std::string> kPrograms = {"picbind", "tunebind",  "mapbind",
                                            "numcast", "tickprobe", "rectool"};

// The programs this build made; rectool only once it is there.
std::vector<std::string> built_programs() {
  std::vector<std::string> built;
  for (const std::string &name : kPrograms)
    if (file_exists(tool_path(name)))
      built.push_back(name);
  return built;
}

RunResult run_in(const std::string &cwd, const std::string &program,
                 const std::vector<std::string> &args, const std::string &stdin_data = "") {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_data = stdin_data;
  // No data means a closed stdin rather than an open empty one, so a program that asks for input
  // is not left waiting for it.
  options.stdin_closed = stdin_data.empty();
  return run(program, args, options);
}

// Paths are relative to top and sorted by the set, so the order of the directory walk does not
// matter. Folders are left out, which means that an empty one cannot be noticed through this list.
std::set<std::string> files_under(const std::string &top) {
  std::set<std::string> found;
  for (const auto &entry : fs::recursive_directory_iterator(top))
    if (!entry.is_directory())
      found.insert(fs::relative(entry.path(), top).string());
  return found;
}

void expect_each_file_in_its_place(const std::string &prefix) {
  std::set<std::string> expected = {
      "share/man/man5/velmorak-records.5.gz", "share/doc/velmorak-tools/README.md",
      "share/doc/velmorak-tools/copyright", "share/doc/velmorak-tools/changelog.gz",
      "share/velmorak-tools/manifest.schema.json"};
  // Each program adds three files; picbind, for one, brings bin/picbind,
  // share/man/man1/picbind.1.gz and share/bash-completion/completions/picbind.
  for (const std::string &name : built_programs()) {
    expected.insert("bin/" + name);
    expected.insert("share/man/man1/" + name + ".1.gz");
    expected.insert("share/bash-completion/completions/" + name);
  }
  // Equality of the whole sets catches a stray file as well as an absent one.
  EXPECT_EQ(files_under(prefix), expected);
}

void expect_mode(const std::string &path, unsigned mode) {
  struct stat st {};
  // A failing ASSERT returns only from this helper; the calling test goes on.
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask removes the file type, so a regular file's 0100644 compares as 0644.
  EXPECT_EQ(st.st_mode & 0777, mode) << path;
}

// The installed pages are the pages of the source tree, gzipped.
void expect_pages_unpack_to_the_source(const std::string &cwd, const std::string &prefix) {
  // The records page belongs to no single program, so it is expected whatever was built.
  std::vector<std::string> pages = {"man5/velmorak-records.5"};
  for (const std::string &name : built_programs())
    pages.push_back("man1/" + name + ".1");
  for (const std::string &page : pages) {
    const std::string installed = prefix + "/share/man/" + page + ".gz";
    expect_mode(installed, 0644);
    // With -dc gzip writes to stdout and leaves the installed file in place.
    RunResult r = run_in(cwd, GZIP_PROGRAM, {"-dc", installed});
    EXPECT_EQ(r.status, 0) << page << r.err;
    // The source tree keeps its pages in one folder without man1 or man5, so "man1/picbind.1" is
    // looked up as "picbind.1".
    std::string source = fs::path(page).filename().string();
    EXPECT_EQ(r.out, read_file(std::string(SOURCE_DIR) + "/man/" + source)) << page;
  }
  RunResult changelog =
      run_in(cwd, GZIP_PROGRAM, {"-dc", prefix + "/share/doc/velmorak-tools/changelog.gz"});
  // rfind with position 0 can match only at the very start, so this tests how the text begins.
  EXPECT_EQ(changelog.out.rfind("velmorak-tools (", 0), 0u) << changelog.out;
}

// The installed picbind prints what the built one prints, and does a whole road.
void expect_installed_picbind_works(const std::string &prefix) {
  TempDir work;
  const std::string installed = prefix + "/bin/picbind";
  EXPECT_EQ(run_in(work.path(), installed, {}).out,
            run_in(work.path(), tool_path("picbind"), {}).out);
  write_file(work / "a.pic", bytes({2, 0, 1, 0, 7, 0}));
  // The line on stdin becomes the entry's code name, which the listing below shows. This run
  // creates R.REC, so it has to come before the add.
  ASSERT_EQ(run_in(work.path(), installed, {"-n", "a.pic", "R.REC"}, "FIRST\n").status, 0);
  ASSERT_EQ(run_in(work.path(), installed, {"-ac", "a.pic", "R.REC"}, "SECOND\n").status, 0);
  RunResult list = run_in(work.path(), installed, {"-l", "R.REC"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("RECORD N:1   /CODE NAME:FIRST\n"), std::string::npos) << list.out;
  // The searched text runs across the line break, so the compression mark has to stand directly
  // under the second entry and not just somewhere in the list.
  EXPECT_NE(list.out.find("RECORD N:2   /CODE NAME:SECOND\n**DATA COMPRESS**\n"), std::string::npos)
      << list.out;
}

// One test, one install: every install rewrites the build's install_manifest.txt, so two
// at once (ctest -j runs each test in its own process) would race on it.
TEST(Install, IntoAPrivatePrefix) {
  TempDir root;
  const std::string prefix = root / "P";
  RunResult install =
      run_in(root.path(), CMAKE_PROGRAM, {"--install", BUILD_DIR, "--prefix", prefix});
  // Everything below reads the installed tree, so a failed install ends the test here.
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  expect_each_file_in_its_place(prefix);
  for (const std::string &name : built_programs())
    expect_mode(prefix + "/bin/" + name, 0755);
  expect_pages_unpack_to_the_source(root.path(), prefix);
  expect_installed_picbind_works(prefix);

  // make uninstall takes away what the install put there, and nothing else.
  write_file(prefix + "/bin/mine", "a program of the user's");
  fs::create_directories(prefix + "/share/doc/other");
  // Lies next to the package's own folder in share/doc, so an uninstall that removed the whole
  // parent would be caught.
  write_file(prefix + "/share/doc/other/README", "another package's");
  // No prefix is passed, so the target depends on what the install above recorded in the build
  // folder.
  RunResult removed =
      run_in(root.path(), CMAKE_PROGRAM, {"--build", BUILD_DIR, "--target", "uninstall"});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(files_under(prefix), (std::set<std::string>{"bin/mine", "share/doc/other/README"}));
  // Folders need checks of their own, since files_under lists none: the package's folder must go,
  // the shared one must stay even when empty.
  EXPECT_FALSE(fs::exists(prefix + "/share/doc/velmorak-tools"));
  EXPECT_TRUE(fs::is_directory(prefix + "/share/man/man1")) << "a folder others share stays";
}

// The package recommends bash-completion, without which its completion files do nothing.
TEST(Install, ThePackageRecommendsBashCompletion) {
  const std::string config = read_file(std::string(BUILD_DIR) + "/CPackConfig.cmake");
  EXPECT_NE(config.find("set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"bash-completion\")"),
            std::string::npos);
}

// What the completion offers for a command line, with the cursor in its last word.
struct CompletionCase {
  // The first word is the program and the last is the one being completed; an empty last word puts
  // the cursor after a blank.
  std::vector<std::string> words;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The quotes make
// an empty last word visible.
void PrintTo(const CompletionCase &c, std::ostream *out) {
  for (const std::string &w : c.words)
    *out << "'" << w << "' ";
}

class Completion : public ::testing::TestWithParam<CompletionCase> {};

std::string shell_quoted(const std::string &word) {
  std::string quoted = "'";
  // Within single quotes the shell treats only the quote itself specially, so it is written as
  // close, escaped quote, reopen: it's becomes 'it'\''s'.
  for (char ch : word)
    quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

TEST_P(Completion, Offers) {
  const CompletionCase &c = GetParam();
  TempDir dir;
  // One picture, one record file and one folder let the cases tell which kinds a position accepts;
  // after "-o", for instance, only "out" may be offered.
  write_file(dir / "ball.pic", "x");
  write_file(dir / "IMAGES.REC", "x");
  fs::create_directory(dir / "out");
  std::string words;
  for (const std::string &w : c.words)
    words += " " + shell_quoted(w);
  // Stands in for the shell's own completion: COMP_CWORD is the index of the last word, 2 for
  // three words. The function's name is read from the registration that complete -p prints, so
  // renaming it does not break the test. Sorting under LC_ALL=C makes the order independent of the
  // user's locale.
  const std::string script = ". " + shell_quoted(SOURCE_DIR "/completions/velmorak-tools.bash") +
                             "\nCOMP_WORDS=(" + words +
                             ")\nCOMP_CWORD=" + std::to_string(c.words.size() - 1) +
                             "\nf=$(complete -p " + shell_quoted(c.words[0]) +
                             " | sed 's/.*-F \\([^ ]*\\).*/\\1/')\n\"$f\"\n"
                             "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
  // Both options keep the user's startup files from adding completions of their own.
  RunResult r = run_in(dir.path(), BASH_PROGRAM, {"--norc", "--noprofile", "-c", script});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const std::string &e : c.expected)
    expected += e + "\n";
  // With an empty COMPREPLY printf still applies its format once and prints a bare newline, so
  // that is what no offers looks like.
  EXPECT_EQ(r.out, expected.empty() ? "\n" : expected) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Completion,
    ::testing::Values(
        CompletionCase{{"picbind", "-"},
                       {"--help", "--version", "-a", "-ac", "-c", "-l", "-n", "-nc"}},
        CompletionCase{{"picbind", "-a", ""}, {"IMAGES.REC", "ball.pic", "out"}},
        CompletionCase{{"picbind", "-a", "b"}, {"ball.pic"}},
        CompletionCase{{"tunebind", "-"}, {"--help", "--version", "-a", "-n", "-w"}},
        CompletionCase{{"mapbind", "--h"}, {"--help"}},
        CompletionCase{{"numcast", "I"}, {"IMAGES.REC"}},
        CompletionCase{{"numcast", "ball.pic", "x.txt", ""}, {}},
        CompletionCase{{"tickprobe", "--v"}, {"--version"}},
        CompletionCase{{"rectool", ""},
                       {"--help", "--version", "build", "check", "extract", "html", "import",
                        "import-map", "import-tiles", "list", "png", "text", "tiled"}},
        CompletionCase{{"rectool", "import-map", "m.tmx", "--l"}, {"--layer"}},
        CompletionCase{{"rectool", "build", "m.json", "--"}, {"--dry-run", "--force"}},
        CompletionCase{{"picbind", "-a", "ball.pic", "--"}, {"--name"}},
        CompletionCase{{"rectool", "list", "--"}, {"--json", "--kind"}},
        CompletionCase{{"rectool", "check", "--kind", "m"}, {"map", "map-input"}},
        CompletionCase{{"rectool", "import", "a.png", "--dither", ""}, {"fs", "none"}},
        CompletionCase{{"rectool", "extract", "IMAGES.REC", "-o", ""}, {"out"}},
        CompletionCase{{"rectool", "png", "I"}, {"IMAGES.REC"}}));

} // namespace
