// The catalogue as a reader meets it, in headless Chromium: check_catalogue.py opens the page
// and says what is wrong with it, one line each.
#include "catalogue_records.hpp"

#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char *kPython = "/usr/bin/python3";

// Gives the reason the browser tests cannot run, or an empty string when all is there. The first
// piece found absent ends the search, so the interpreter is known to be executable before it is
// run below.
std::string browser_missing() {
  for (const char *program : {"/usr/bin/chromium", "/usr/bin/chromedriver", kPython})
    if (::access(program, X_OK) != 0)
      return std::string(program) + " is not installed";
  // A Python module has no program file to test, so the interpreter that will run the checker
  // tries the import itself.
  if (testing_support::run(kPython, {"-c", "import selenium"}).status != 0)
    return "python3-selenium is not installed";
  return "";
}

class CatalogueInChromium : public testing::Test {
protected:
  void SetUp() override {
    // Static, so the probe, which starts Python, runs once per process and later tests reuse its
    // answer.
    static const std::string missing = browser_missing();
    if (!missing.empty())
      GTEST_SKIP() << "no browser test: " << missing
                   << " (Debian's chromium, chromium-driver, python3-selenium)";
  }

  // Runs rectool inside the test's folder, so the relative "cat" lands where check() looks for
  // cat/index.html. It must come before check().
  void make_catalogue(const std::vector<std::string> &records) {
    std::vector<std::string> args{"html", "-o", "cat"};
    args.insert(args.end(), records.begin(), records.end());
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = testing_support::run(testing_support::tool_path("rectool"), args, options);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Puts the script first, the caller's options next and the page last. The status is handed back
  // unjudged, since one test expects 1.
  RunResult check(std::vector<std::string> args) {
    args.insert(args.begin(), CHECKER);
    args.push_back(dir / "cat/index.html");
    RunOptions options;
    options.timeout_seconds = 90;
    return testing_support::run(kPython, args, options);
  }

  // Googletest builds a new fixture for each test, so no catalogue is shared between tests.
  TempDir dir;
};

TEST_F(CatalogueInChromium, TheDemoCatalogueLoadsWholeOnAWideScreenAndAPhone) {
  make_catalogue(catalogue_tests::demo_records(dir.path()));
  std::string shot = dir / "shot.png";
  RunResult r = check({"--screenshot", shot});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("index.html: 14 images, 4 sounds checked"), std::string::npos) << r.out;
  // The README shows the screenshot of this very run.
  ASSERT_EQ(read_file(shot).substr(1, 3), "PNG");
  // Reached only when bytes 1 to 3 of the shot spell PNG, so a file of another kind does not
  // replace the kept picture.
  std::filesystem::copy_file(shot, SCREENSHOT, std::filesystem::copy_options::overwrite_existing);
}

TEST_F(CatalogueInChromium, PlantedTextsShowAsTextAndNothingRuns) {
  std::vector<std::string> records = catalogue_tests::planted_records(dir.path());
  // One expected text per line, the code names first and the title last.
  std::string texts;
  for (const std::string &name : catalogue_tests::kPlantedCodeNames)
    texts += name + "\n";
  texts += catalogue_tests::kPlantedTitle + "\n";
  write_file(dir / "texts", texts);
  make_catalogue(records);
  RunResult r = check({"--texts", dir / "texts", "--marks", "t,s"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The checker finds what it is there to find: a page with every fault planted in it.
TEST_F(CatalogueInChromium, TheCheckerSaysWhatIsWrongWithAPage) {
  make_catalogue(catalogue_tests::demo_records(dir.path()));
  std::string page = read_file(dir / "cat/index.html");
  // The sizes contradict image-1.png, which is 32 x 32: one entry claims 5 x 5, and the "2x" one
  // is shown 32 px wide where 2 * 32 = 64 is due. The 600 unbroken letters make the page wider
  // than a 375 px screen.
  std::string faults =
      "<img src=\"gone.png\" data-width=\"4\" data-height=\"4\">"
      "<img src=\"image-1.png\" data-width=\"5\" data-height=\"5\">"
      "<p><img src=\"image-1.png\" alt=\"one at 2x\" data-width=\"32\" data-height=\"32\"></p>"
      "<audio src=\"sound-1.wav\" data-seconds=\"9\"></audio>"
      "<pre>" +
      std::string(600, 'x') +
      "</pre><script>window.t = 1</script>"
      "<a href=\"#nowhere\">x</a>";
  // The faults go inside the main element, at its end. Without a closing tag, find gives npos and
  // insert throws.
  page.insert(page.find("</main>"), faults);
  write_file(dir / "cat/index.html", page);
  // The style sheet serves as a list of texts that the page does not show.
  RunResult r = check({"--marks", "t", "--texts", dir / "cat/style.css"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const char *line :
       {"gone.png is not decoded", "image-1.png is 32 x 32, its entry says 5 x 5",
        "sound-1.wav lasts", "at 375 px the page is",
        "console:", "image-1.png is shown 32 px wide, not 64", "the link #nowhere leads nowhere",
        "is not shown as text", "request failed:"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

} // namespace
