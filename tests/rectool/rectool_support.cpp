#include "rectool_support.hpp"

#include "formats/image_record.hpp"
#include "formats/sound_record.hpp"

#include <filesystem>

namespace rectool_tests {

using namespace testing_support;

std::string fixture(const std::string &name) {
  return read_file(std::string(FIXTURES_DIR) + "/" + name);
}

RunResult rectool(const std::vector<std::string> &args, const std::string &cwd,
                  long long file_size_limit) {
  RunOptions options;
  options.cwd = cwd;
  options.stdin_closed = true;
  options.file_size_limit = file_size_limit;
  options.timeout_seconds = 60;
  return run(tool_path("rectool"), args, options);
}

std::map<std::string, std::string> snapshot(const std::string &folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto &item : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(item.path(), folder).string();
    if (item.is_symlink())
      files[name] = "-> " + fs::read_symlink(item.path()).string();
    else if (item.is_directory())
      files[name] = "(folder)";
    else if (!item.is_regular_file())
      files[name] = "(not a file)"; // a FIFO would hang a read
    else
      files[name] = read_file(item.path().string());
  }
  return files;
}

std::string image_entry(const std::string &name_field, bool compressed, const std::string &data) {
  std::string field = name_field;
  field.resize(formats::image::kCodeNameSize, '\0');
  return le32(static_cast<long long>(11 + data.size())) + bytes({compressed ? 1 : 0}) + field +
         data;
}

std::string image_head(int count) {
  formats::image::Head head = formats::image::make_head(static_cast<std::uint16_t>(count));
  return std::string(head.begin(), head.end());
}

std::string sound_head(int mods, int wavs, long long wavpos) {
  formats::sound::Head head = formats::sound::encode_head({0, 0, 20});
  std::string out(head.begin(), head.begin() + 14);
  return out + bytes({mods, wavs}) + le32(wavpos);
}

} // namespace rectool_tests
