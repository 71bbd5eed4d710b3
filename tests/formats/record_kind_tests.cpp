// Kind detection by signature: 10 bytes for an image record, 14 for a sound record, 25 for a
// map record.
#include "fixtures.hpp"

#include "formats/record_kind.hpp"

#include <gtest/gtest.h>

using namespace formats;
using formats_tests::fixture;

namespace {

// Passing the length along with the pointer keeps zero bytes in a record from ending it early.
RecordKind kind_of(const std::string &start) {
  return detect_kind({reinterpret_cast<const std::uint8_t *>(start.data()), start.size()});
}

} // namespace

TEST(RecordKind, ToldByTheSignatureAlone) {
  // The signature is enough with nothing behind it, but one byte short of it, 9 for an image or 24
  // for a map, the kind is unknown. The bare MAP file is an input and has no signature, so it is
  // unknown too.
  struct Case {
    std::string start;
    RecordKind kind;
  } cases[] = {
      {fixture("image-new.rec"), RecordKind::image},
      {fixture("image-new.rec").substr(0, 10), RecordKind::image},
      {fixture("image-new.rec").substr(0, 9), RecordKind::unknown},
      {fixture("sound-178.rec"), RecordKind::sound},
      {fixture("sound-124.rec").substr(0, 14), RecordKind::sound},
      {fixture("map-example.rec"), RecordKind::map},
      {fixture("map-example.rec").substr(0, 24), RecordKind::unknown},
      {fixture("map-example.map"), RecordKind::unknown},
      {"", RecordKind::unknown},
  };
  for (const auto &c : cases)
    EXPECT_EQ(kind_of(c.start), c.kind) << c.start.size() << " bytes";
}

TEST(RecordKind, EveryLayoutHasOneWordAndTheWritersRefuseTheOthers) {
  using formats::other_record_word;
  using formats::record_word;
  // Going through the list covers a layout added later as well. Its word mustn't be empty, since
  // the empty word stands for an unknown kind, and its signature must lead back to its own kind.
  for (const formats::RecordLayout &layout : formats::record_layouts()) {
    EXPECT_FALSE(layout.word.empty());
    EXPECT_EQ(record_word(layout.kind), layout.word);
    EXPECT_EQ(kind_of(std::string(layout.signature.begin(), layout.signature.end())), layout.kind);
  }
  EXPECT_EQ(record_word(RecordKind::unknown), "");
  std::string sound = fixture("sound-178.rec");
  formats::Source source =
      formats::memory_source({reinterpret_cast<const std::uint8_t *>(sound.data()), sound.size()});
  // The answer is a word when the source is a record of another kind than the one asked for. It is
  // empty, with nothing to refuse, for the same kind and for bytes that are no record.
  EXPECT_EQ(other_record_word(RecordKind::image, source), "sound");
  EXPECT_EQ(other_record_word(RecordKind::map, source), "sound");
  EXPECT_EQ(other_record_word(RecordKind::sound, source), "");
  std::string plain = "not a record at all, longer than any signature";
  source =
      formats::memory_source({reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size()});
  EXPECT_EQ(other_record_word(RecordKind::image, source), "");
}
