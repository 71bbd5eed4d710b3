// What import-map shares with the tests.
#pragma once

#include <string>

namespace rectool::tiled {

// A path that a document names (a tileset, an image) as rectool opens it: beside `file`, the
// document that names it, unless it is absolute. Nothing is written there; it is read only
// as the user could read it anyway.
std::string path_beside(const std::string &file, const std::string &relative);

} // namespace rectool::tiled
