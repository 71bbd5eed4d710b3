// Each program carries its application manifest as resource 1 of type RT_MANIFEST, where the
// loader looks for it: long paths without "\\?\" and the C runtime's narrow texts in UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> tool_files() {
  std::vector<std::string> files;
  std::stringstream list(TOOL_FILES);
  for (std::string file; std::getline(list, file, '|');)
    files.push_back(file);
  return files;
}

// The manifest text of the program at path, or "" when it has none.
std::string manifest_of(const std::string &path) {
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module)
    return {};
  std::string text;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  if (const void *data = loaded ? LockResource(loaded) : nullptr)
    text.assign(static_cast<const char *>(data), SizeofResource(module, found));
  FreeLibrary(module);
  return text;
}

TEST(Manifest, EveryProgramIsLongPathAwareWithUtf8Texts) {
  std::vector<std::string> files = tool_files();
  ASSERT_EQ(files.size(), 6u);
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    std::string manifest = manifest_of(file);
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">true</longPathAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  }
}

} // namespace
