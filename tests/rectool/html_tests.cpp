// rectool html against the built program: the page and the files beside it, the planted texts
// escaped, the folder rules, failures that leave no page, the check's findings in place.
#include "catalogue_records.hpp"
#include "png_files.hpp"
#include "rectool_run.hpp"
#include "rectool_support.hpp"

#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace {

using catalogue_tests::sample;
using rectool_tests::image_entry;
using rectool_tests::image_head;
using rectool_tests::snapshot;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

// The arguments are taken by value, so putting the subcommand in front changes only this copy and
// a caller can go on using its own vector. Relative names, such as a record or the folder after
// -o, are resolved against dir, which becomes the working directory. A limit is in bytes and holds
// for the files the run writes; callers that need none leave it at -1.
RunResult html(const std::string &dir, std::vector<std::string> args, long long limit = -1) {
  args.insert(args.begin(), "html");
  RunOptions options;
  options.cwd = dir;
  options.stdin_closed = true;
  options.file_size_limit = limit;
  return testing_support::run(testing_support::tool_path("rectool"), args, options);
}

// Puts four little-endian bytes together, the highest first: 44 AC 00 00 becomes 0x0000AC44, which
// is 44100. The cast to an unsigned byte matters, because a plain char holding 0xAC may be
// negative and would then set the upper bits of the result. The range is not checked, so at + 3
// must lie inside the string.
std::uint32_t u32_at(const std::string &bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// The text of the card with this anchor, up to the next card.
std::string card(const std::string &page, const std::string &anchor) {
  // The closing quote is part of the search, so asking for image-2 does not stop at image-2-2.
  std::size_t at = page.find("id=\"" + anchor + "\"");
  // A missing card gives an empty text, in which a search for expected words then fails.
  if (at == std::string::npos)
    return "";
  // Going back to the start of the article brings in the attributes of its opening tag, where the
  // class of a broken card stands.
  at = page.rfind("<article", at);
  return page.substr(at, page.find("</article>", at) - at);
}

// Makes one catalogue of the demo records and checks it from the outside in: status and summary
// line, links, outside references, then the picture, sound and melody files. Steps that later ones
// depend on are ASSERTs, because a page or PNG that was not made would only add misleading
// failures.
TEST(HtmlCatalogue, TheDemoRecordsGiveAPageWithEveryEntryBesideIt) {
  TempDir dir;
  std::vector<std::string> args = catalogue_tests::demo_records(dir.path());
  // The folder is named here; the tests that leave out -o find their page in the default folder,
  // catalogue.
  args.insert(args.end(), {"-o", "cat"});
  RunResult r = html(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cat/index.html: 3 record files, 10 entries\n");
  EXPECT_EQ(r.err, "");
  std::string page = read_file(dir / "cat/index.html");
  // The highest number of each kind is asked for: 4 images, 1 melody, 3 sounds and 2 maps make the
  // 10 entries of the summary line, and record-3 is the last of the 3 files. Both the link and its
  // target are looked for, since a link alone would lead nowhere.
  for (const char *anchor : {"image-1", "image-4", "melody-1", "sound-3", "map-2", "record-3"}) {
    EXPECT_NE(page.find(std::string("href=\"#") + anchor + "\""), std::string::npos) << anchor;
    EXPECT_NE(page.find(std::string("id=\"") + anchor + "\""), std::string::npos) << anchor;
  }
  // Under default-src 'none' a browser loads nothing that the policy does not allow by name. The
  // next three checks look at the text itself: no web address and no script element.
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none';"),
            std::string::npos);
  EXPECT_EQ(page.find("http:"), std::string::npos);
  EXPECT_EQ(page.find("https:"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);

  // A picture comes out in its own indexes, at the size its head gives; the compressed copy
  // of the same picture gives the same PNG.
  std::string ball = read_file(sample("picbind/ball.pic"));
  png_files::IndexedPng one = png_files::read_indexed(dir / "cat/image-1.png");
  ASSERT_TRUE(one.ok);
  // The picture's first two bytes are its width, low byte first. Its indexes begin after a head of
  // four bytes, hence the substr(4) below.
  EXPECT_EQ(one.width, static_cast<std::uint8_t>(ball[0]) | static_cast<std::uint8_t>(ball[1])
                                                                << 8);
  EXPECT_EQ(std::string(one.indexes.begin(), one.indexes.end()), ball.substr(4));
  // Whole files are compared, so equal pictures must give equal PNG bytes and not merely equal
  // pixels.
  EXPECT_EQ(read_file(dir / "cat/image-2.png"), read_file(dir / "cat/image-1.png"));
  EXPECT_TRUE(png_files::read_indexed(dir / "cat/font.png").ok);
  EXPECT_TRUE(png_files::read_indexed(dir / "cat/map-2.tiles.png").ok);
  // The PNG cannot show that the entry was stored compressed, so the card has to say it.
  EXPECT_NE(card(page, "image-2").find("zero-run"), std::string::npos);

  // A sound is the entry's own bytes; a melody a rendering of at most 60 s of 16-bit stereo.
  EXPECT_EQ(read_file(dir / "cat/sound-2.wav"), read_file(sample("tunebind/click.wav")));
  EXPECT_NE(card(page, "melody-1").find("<dt>channels</dt><dd>4</dd>"), std::string::npos);
  if (testing_support::programs_under_wine()) {
    // The Windows build has no libopenmpt: the card says so, and there is nothing to play.
    EXPECT_FALSE(file_exists(dir / "cat/melody-1.wav"));
    EXPECT_NE(card(page, "melody-1").find("built without libopenmpt"), std::string::npos);
    // What follows reads the rendered file, which does not exist here.
    return;
  }
  std::string melody = read_file(dir / "cat/melody-1.wav");
  // The fields below are read at fixed places in a 44-byte header, so a shorter file must end the
  // test before u32_at reads past its end.
  ASSERT_GT(melody.size(), 44u);
  EXPECT_EQ(melody.substr(0, 4), "RIFF");
  // Offset 24 holds the sample rate and offset 40 the length of the sample data, which must be all
  // that is left of the file after the header.
  EXPECT_EQ(u32_at(melody, 24), 44100u);
  EXPECT_EQ(u32_at(melody, 40), melody.size() - 44);
  // A frame is 2 channels of 2 bytes, so 60 s come to 60 * 44100 * 4 = 10,584,000 bytes.
  EXPECT_LE(u32_at(melody, 40), 60u * 44100 * 4);
  EXPECT_NE(card(page, "melody-1")
                .find("A rendering of the melody made with libopenmpt (the whole song once "
                      "through, 7.680 s)"),
            std::string::npos);
}

// The escaped forms must be present and the raw forms absent. Either half alone would prove too
// little: a page that dropped the texts would have no raw markup, and a page that showed them
// twice could hold both forms.
TEST(HtmlCatalogue, PlantedTextsOfRecordsAndFileNamesAreShownAsText) {
  TempDir dir;
  std::vector<std::string> args = catalogue_tests::planted_records(dir.path());
  RunResult r = html(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = read_file(dir / "catalogue/index.html");
  for (const char *text :
       {"&lt;script&gt;", "&quot;&gt;&lt;i&gt;A&lt;/i&gt;", "&lt;b&gt;x&lt;/b&gt;&amp;",
        "&lt;svg onload=t=1&gt;", "&lt;img src onerror=s=1&gt;"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  for (const char *raw :
       {"<script", "<i>", "<b>x", "<svg onload", "<img src onerror", "<img src=x"})
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  // The code name's bytes are given in hex as well: "<script>".
  EXPECT_NE(page.find("3c7363726970743e"), std::string::npos);
}

// A melody that is no module, a sound that is no WAVE, a WAVE without data: each card says
// why there is nothing to play, and the page is still made.
TEST(HtmlCatalogue, EntriesThatCannotBePlayedSaySo) {
  TempDir dir;
  write_file(dir / "noise.mod", testing_support::random_bytes(3000, 11));
  write_file(dir / "text.wav", "not a sound at all");
  // The RIFF length of 4 covers just the word WAVE, so the 12-byte file is well formed as far as
  // it goes but has no format and no data chunk.
  write_file(dir / "empty.wav", "RIFF" + testing_support::le32(4) + "WAVE");
  // The three calls add to the same S.REC, and their order fixes the anchors: melodies and sounds
  // are numbered apart, so text.wav becomes sound-1 and empty.wav sound-2.
  catalogue_tests::tool(dir.path(), "tunebind", {"-n", "noise.mod", "S.REC"});
  catalogue_tests::tool(dir.path(), "tunebind", {"-w", "text.wav", "S.REC"});
  catalogue_tests::tool(dir.path(), "tunebind", {"-w", "empty.wav", "S.REC"});
  RunResult r = html(dir.path(), {"S.REC"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = read_file(dir / "catalogue/index.html");
  // None of the three entries can be played, so a single player anywhere on the page is wrong.
  EXPECT_EQ(page.find("<audio"), std::string::npos);
  EXPECT_NE(card(page, "melody-1")
                .find(testing_support::programs_under_wine()
                          ? "built without libopenmpt"
                          : "not rendered: libopenmpt cannot play the module"),
            std::string::npos)
      << card(page, "melody-1");
  EXPECT_NE(card(page, "sound-1").find("neither a RIFF WAVE nor a tagged MOD"), std::string::npos);
  EXPECT_NE(card(page, "sound-2").find("nothing to play"), std::string::npos);
  // The card's words are not enough: a file beside the page would be a leftover of an attempt that
  // failed.
  EXPECT_FALSE(file_exists(dir / "catalogue/melody-1.wav"));
  EXPECT_FALSE(file_exists(dir / "catalogue/sound-1.wav"));
}

// Names that Windows cannot hold.
TEST(HtmlCatalogue, APlantedFileNameIsShownAsText) {
  TempDir dir;
  // Called for the PLANTED.REC it writes; the arguments it returns are not needed, because this
  // test names its files itself.
  catalogue_tests::planted_records(dir.path());
  const std::string named = "\"><img src=x onerror=f=1>.rec";
  // The name begins with a quote and a closing bracket, so put unescaped into an attribute it
  // would end the tag and start an image element.
  std::filesystem::copy_file(dir / "PLANTED.REC", dir / named);
  RunResult r = html(dir.path(), {named, "PLANTED.REC"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = read_file(dir / "catalogue/index.html");
  EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=f=1&gt;.rec"), std::string::npos);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
}

TEST(HtmlOutput, AnExistingFolderIsRefusedAndLeftAsItWas) {
  TempDir dir;
  catalogue_tests::demo_records(dir.path());
  std::filesystem::create_directory(dir / "catalogue");
  write_file(dir / "catalogue/index.html", "mine");
  // Taken after the folder and its page are in place, so the comparison at the end covers both the
  // page's bytes and anything the refused run might have added.
  auto before = snapshot(dir.path());
  RunResult r = html(dir.path(), {"IMAGES.REC"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rectool: catalogue: already exists; --force writes the catalogue into it, "
                   "each file replaced whole\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// Three runs over one folder: the first makes it, the second fails half way under --force, the
// third succeeds once the obstacle is gone. The record grows after the first run, so an old page
// and a new one can be told apart.
TEST(HtmlOutput, ForceReplacesEachFileWholeAndAFailureKeepsTheOldPage) {
  TempDir dir;
  catalogue_tests::demo_records(dir.path());
  ASSERT_EQ(html(dir.path(), {"IMAGES.REC"}).status, 0);
  std::string old_page = read_file(dir / "catalogue/index.html");
  catalogue_tests::tool(dir.path(), "picbind", {"-a", sample("picbind/plate.pic"), "IMAGES.REC"},
                        "MORE\n");
  // A folder where a picture goes cannot be replaced: the run stops and the page stays.
  std::filesystem::remove(dir / "catalogue/image-2.png");
  // With pictures 1 and 3 to 5 still writable, only this name can stop the run.
  std::filesystem::create_directory(dir / "catalogue/image-2.png");
  RunResult r = html(dir.path(), {"IMAGES.REC", "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("catalogue/image-2.png"), std::string::npos) << r.err;
  // This holds only if the page is placed after the pictures. A page written first would already
  // list image-5 when the run stops at image-2.
  EXPECT_EQ(read_file(dir / "catalogue/index.html"), old_page);
  EXPECT_TRUE(rectool_tests::leftovers(dir / "catalogue").empty());

  std::filesystem::remove(dir / "catalogue/image-2.png");
  r = html(dir.path(), {"IMAGES.REC", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = read_file(dir / "catalogue/index.html");
  // The fifth image is the one added after the first run, so its anchor and its file show that
  // both were written anew.
  EXPECT_NE(page.find("id=\"image-5\""), std::string::npos);
  EXPECT_TRUE(file_exists(dir / "catalogue/image-5.png"));
}

TEST(HtmlOutput, AFullDiskLeavesNoPageInANewFolder) {
  TempDir dir;
  catalogue_tests::demo_records(dir.path());
  // The melody's rendering is some megabytes: it is the file that does not fit.
  RunResult r = html(dir.path(), {"IMAGES.REC", "SOUNDS.REC"}, 200 * 1024);
  // The limit is 204,800 bytes. The demo melody lasts 7.680 s, and at 44100 * 4 bytes a second
  // that is about 1.35 million bytes, so the run fails there after the folder has been made.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("melody-1.wav"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(dir / "catalogue/index.html"));
  EXPECT_TRUE(rectool_tests::leftovers(dir / "catalogue").empty());
}

// A record of 3,000 pictures takes a while to catalogue: kills land while its files are
// written, and the page is either whole or not there at all.
TEST(HtmlOutput, AKilledRunLeavesNoHalfPage) {
  TempDir dir;
  // 64 by 64 pixels need 4096 indexes, one byte each.
  std::string pic = rectool_tests::picture(64, 64, testing_support::random_bytes(4096, 3, 0.5));
  // The count in the head has to match the number of entries appended below, or the record would
  // be a broken one.
  std::string record = image_head(3000);
  for (int i = 0; i < 3000; ++i)
    record += image_entry("P" + std::to_string(i), false, pic);
  write_file(dir / "MANY.REC", record);
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  int killed = 0;
  // The waits are 50, 200, 350 and 500 ms, to catch the run at different stages. Even rounds send
  // SIGKILL, which a program cannot handle, and odd rounds SIGTERM, which it can.
  for (int round = 0; round < 4; ++round) {
    // Each round gets its own folder, because a folder left by the round before would be refused
    // without --force.
    std::string out = "cat" + std::to_string(round);
    pid_t pid = testing_support::spawn(testing_support::tool_path("rectool"),
                                       {"html", "MANY.REC", "-o", out}, in_dir);
    ::usleep(static_cast<useconds_t>((50 + round * 150) * 1000));
    ::kill(pid, round % 2 ? SIGTERM : SIGKILL);
    int status = testing_support::wait_for(pid);
    killed += status != 0;
    // A status other than 0 counts as a killed run. With status 0 the run was done before the
    // signal came, and then the page must reach its closing tag.
    if (status != 0)
      EXPECT_FALSE(file_exists(dir / (out + "/index.html"))) << "round " << round;
    else
      EXPECT_NE(read_file(dir / (out + "/index.html")).find("</html>"), std::string::npos);
    // An early kill can land before the folder is made, and then there is nothing to look through.
    if (std::filesystem::exists(dir / out)) {
      EXPECT_TRUE(rectool_tests::leftovers(dir / out).empty()) << "round " << round;
    }
  }
  // If each run had finished before its signal, the rounds would have shown nothing about kills.
  EXPECT_GT(killed, 0);
}

TEST(HtmlInputs, WhatIsNoRecordIsRefusedBeforeAnyFolderIsMade) {
  TempDir dir;
  write_file(dir / "loose.pic", read_file(sample("picbind/ball.pic")));
  write_file(dir / "some.txt", "hello");
  // Each error is compared as a beginning. For the first two cases that is the full line, while
  // the line for the missing file goes on with a reason that is left open here.
  struct Case {
    std::string file, error;
  } cases[] = {
      {"loose.pic", "rectool: loose.pic: is not an image, sound or map record, so it has no "
                    "entries to show\n"},
      {"some.txt", "rectool: some.txt: is not an image, sound or map record, so it has no "
                   "entries to show\n"},
      {"missing.rec", "rectool: missing.rec: "},
  };
  for (const Case &c : cases) {
    RunResult r = html(dir.path(), {c.file});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.err.substr(0, c.error.size()), c.error) << r.err;
    // The folder is looked for after each case, since one made by an earlier case would get the
    // next one refused for another reason.
    EXPECT_FALSE(std::filesystem::exists(dir / "catalogue")) << c.file;
  }
  // Without any input file the command fails too.
  EXPECT_EQ(html(dir.path(), {}).status, 1);
}

TEST(HtmlBroken, TheCheckFindingStandsOnTheEntryItConcerns) {
  TempDir dir;
  std::string pic = rectool_tests::picture(2, 1, std::string("\x05\x06", 2));
  // Entry 2's zero-run stream ends between a 0x00 and its count.
  std::string cut = pic.substr(0, 4) + std::string("\x07\x00", 2);
  write_file(dir / "CUT.REC",
             image_head(2) + image_entry("A", false, pic) + image_entry("B", true, cut));
  // The count promises a third entry that is not there.
  write_file(dir / "SHORT.REC",
             image_head(3) + image_entry("A", false, pic) + image_entry("B", false, pic));
  RunResult r = html(dir.path(), {"CUT.REC", "SHORT.REC"});
  // Broken entries do not make the command fail: the findings go to standard error and the page is
  // made.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("CUT.REC: entry 2"), std::string::npos) << r.err;
  std::string page = read_file(dir / "catalogue/index.html");
  std::string broken = card(page, "image-2");
  EXPECT_NE(broken.find("class=\"card broken\""), std::string::npos) << broken;
  EXPECT_NE(broken.find("class=\"finding\""), std::string::npos) << broken;
  EXPECT_NE(broken.find("not drawn"), std::string::npos) << broken;
  // The finding must stay off the whole entry next to the broken one.
  EXPECT_EQ(card(page, "image-1").find("finding"), std::string::npos);
  // The second image record's anchors carry its number among the image records.
  EXPECT_NE(card(page, "image-2-2").find("<h4><a href=\"#image-2-2\">2</a>"), std::string::npos);
  // The third entry of the second image record exists only in the count, yet it gets a card, so a
  // reader can see where the listing stops.
  std::string missing = card(page, "image-3-2");
  EXPECT_NE(missing.find("where the file breaks"), std::string::npos) << page;
  EXPECT_NE(missing.find("class=\"finding\""), std::string::npos);
}

// What check finds that the game will meet stands on each entry it concerns.
TEST(HtmlBroken, WhatTheGameWillMeetStandsOnItsEntries) {
  TempDir dir;
  std::string pic = rectool_tests::picture(2, 1, std::string("\x05\x06", 2));
  // Just the eight signature bytes are those of a PNG, and the rest is filler, so the entry has to
  // be recognised by its beginning.
  write_file(dir / "hero.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
  write_file(dir / "GAME.REC", image_head(3) + image_entry("A", false, pic) +
                                   image_entry("HERO", false, read_file(dir / "hero.png")) +
                                   image_entry("A", false, pic));
  // The same module goes in once as a melody and once as a sound. Only the second is a mistake, so
  // the finding belongs on the sound's card and not on the melody's.
  catalogue_tests::tool(dir.path(), "tunebind", {"-n", sample("tunebind/tune.mod"), "S.REC"});
  catalogue_tests::tool(dir.path(), "tunebind", {"-w", sample("tunebind/tune.mod"), "S.REC"});
  RunResult r = html(dir.path(), {"GAME.REC", "S.REC"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string page = read_file(dir / "catalogue/index.html");
  EXPECT_NE(card(page, "image-2").find("holds a PNG file"), std::string::npos)
      << card(page, "image-2");
  // Entries 1 and 3 carry the same code name, and the finding must stand on both, not only on the
  // later one.
  for (const char *shared : {"image-1", "image-3"})
    EXPECT_NE(card(page, shared).find("share the code name A"), std::string::npos) << shared;
  EXPECT_EQ(card(page, "image-2").find("share the code name"), std::string::npos);
  EXPECT_NE(card(page, "sound-1").find("holds a MOD melody, not a RIFF WAVE sound"),
            std::string::npos)
      << card(page, "sound-1");
  EXPECT_EQ(card(page, "melody-1").find("class=\"finding\""), std::string::npos);
  EXPECT_NE(page.find("2 findings of what the game will meet"), std::string::npos);
}

// The same record is catalogued twice, into folders a and b so that neither run meets an existing
// one. On a terminal the progress shows; with standard error captured it must stay empty.
TEST(HtmlProgress, ProgressGoesToATerminalOnly) {
  TempDir dir;
  catalogue_tests::demo_records(dir.path());
  RunOptions options;
  options.cwd = dir.path();
  RunResult shown = testing_support::run_on_terminal(testing_support::tool_path("rectool"),
                                                     {"html", "IMAGES.REC", "-o", "a"}, options);
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("rectool html: IMAGES.REC: entry 1"), std::string::npos) << shown.out;
  RunResult quiet = html(dir.path(), {"IMAGES.REC", "-o", "b"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

} // namespace
