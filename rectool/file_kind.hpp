// The kinds of file rectool reads: the three record files and the loose inputs of the record
// tools.
#pragma once

#include "args.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rectool {

enum class FileKind { image, sound, map, picture, map_input, tile_input };

// "image", "sound", "map", "picture", "map-input", "tile-input".
std::optional<FileKind> kind_named(std::string_view word);
// How a line names the kind: "image record", "picture file", ...
std::string_view kind_title(FileKind kind);
// The word the options and the JSON documents use for it.
std::string_view kind_word(FileKind kind);
bool is_record(FileKind kind);

// Every kind, for the commands that read them all.
inline constexpr FileKind kAllKinds[] = {FileKind::image,     FileKind::sound,
                                         FileKind::map,       FileKind::picture,
                                         FileKind::map_input, FileKind::tile_input};

// The kind that --kind names, one of `allowed`; nothing when the option is not given. false
// after one line naming the kinds the command takes.
bool kind_option(const Args &args, const std::string &command, std::span<const FileKind> allowed,
                 std::optional<FileKind> &out);

} // namespace rectool
