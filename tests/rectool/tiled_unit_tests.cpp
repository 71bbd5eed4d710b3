// The pieces of the Tiled reader with logic of their own: base64 and the layer decoding, by
// known vectors (RFC 4648's among them).
#include "rectool/tiled/base64.hpp"
#include "rectool/tiled/tiled_map.hpp"

#include <gtest/gtest.h>

namespace {

using rectool::tiled::Base64Fault;

TEST(Base64, DecodesTheStandardVectorsAndPassesOverWhiteSpace) {
  const std::pair<const char *, const char *> vectors[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"\n  Zm9v\r\n YmFy \n", "foobar"},
      {"Zm9vYg", "foob"},
      {"/+8=", "\xff\xef"},
  };
  for (const auto &[text, plain] : vectors) {
    SCOPED_TRACE(text);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(rectool::tiled::base64_decode(text, out), Base64Fault::none);
    EXPECT_EQ(std::string(out.begin(), out.end()), plain);
    if (std::string(text).find_first_of(" \n") == std::string::npos &&
        std::string(text).size() % 4 == 0) {
      EXPECT_EQ(rectool::tiled::base64_encode(out.data(), out.size()), text);
    }
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  const std::pair<const char *, Base64Fault> rows[] = {
      {"Zm9v*mFy", Base64Fault::bad_character},
      {"Zm=v", Base64Fault::bad_character},
      {"Zg==Zg==", Base64Fault::bad_character},
      {"Zg===", Base64Fault::bad_character},
      {"====", Base64Fault::bad_character},
      {"Z", Base64Fault::cut},
      {"Zm9vY", Base64Fault::cut},
      {"Zg=", Base64Fault::cut},
  };
  for (const auto &[text, fault] : rows) {
    SCOPED_TRACE(text);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(rectool::tiled::base64_decode(text, out), fault);
  }
}

// Tiled keeps a cell's flips in the top bits; the decoder hands them on for the command to
// judge, and no encoding makes more cells than the layer declares.
TEST(LayerData, CsvCellsKeepTheirFlagsAndCountExactly) {
  rectool::tiled::Layer layer;
  layer.name = "l";
  layer.width = 2;
  layer.height = 2;
  layer.has_data = true;
  layer.encoding = "csv";
  layer.text = "\n1, 2,\n2147483651,4294967295\n";
  std::vector<std::uint32_t> gids;
  std::string error;
  ASSERT_TRUE(rectool::tiled::decode_layer(layer, gids, error)) << error;
  EXPECT_EQ(gids, (std::vector<std::uint32_t>{1, 2, 0x80000003u, 0xFFFFFFFFu}));
  layer.text = "1,2,3,4,";
  EXPECT_TRUE(rectool::tiled::decode_layer(layer, gids, error)) << error;
  layer.text = "1,2,3";
  EXPECT_FALSE(rectool::tiled::decode_layer(layer, gids, error));
  layer.text = "1,,2,3,4";
  EXPECT_FALSE(rectool::tiled::decode_layer(layer, gids, error));
}

} // namespace
