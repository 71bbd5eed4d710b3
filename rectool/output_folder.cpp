/*
 * Prepares the folder that extracted files go into and keeps it open in folder_. Both ways in make
 * the folder, open it and then clear leftovers, printing one line at the first step that fails;
 * open_default first judges what already stands under the name.
 */
#include "output_folder.hpp"

#include "failure.hpp"

#include "host/path.hpp"

namespace rectool {

bool OutputFolder::open(const std::string &path) {
  if (host::end_dropped_on_windows(path)) {
    report_note(path, "ends in a blank or a dot, which Windows drops from a name; not made");
    return false;
  }
  if (!host::make_folder(path)) {
    report_note(path, "cannot be made (" + errno_text() + ")");
    return false;
  }
  if (!folder_.open(path)) {
    report_note(path, "cannot be opened as a folder (" + errno_text() + ")");
    return false;
  }
  // What a killed run of ours left in it, where it proves itself ours (see host::NewFile).
  folder_.clear_leftovers();
  return true;
}

bool OutputFolder::open_default(const std::string &path) {
  host::Folder parent;
  host::NameLook stands;
  // The parent is opened and the name looked up in it, so a link is seen as a link and not as what
  // it leads to.
  if (!parent.open(host::folder_of(path)) || !parent.look(host::name_of(path), stands)) {
    report_note(path, "cannot be made (" + errno_text() + ")");
    return false;
  }
  const char *refused = nullptr;
  if (stands.kind == host::NameLook::Kind::link)
    refused = "is a link; the default folder is never followed (name a folder with -o)";
  // An existing folder passes only if its manifest.json is a regular file. A missing name, or one
  // of another kind, goes on to make_folder, whose failure is reported below.
  if (stands.kind == host::NameLook::Kind::folder) {
    host::Folder there;
    host::NameLook manifest;
    if (!there.open(path, false) || !there.look("manifest.json", manifest) ||
        manifest.kind != host::NameLook::Kind::regular)
      refused = "stands already and was not made by rectool extract (it holds no "
                "manifest.json); name it with -o to write there";
  }
  if (refused != nullptr) {
    report_note(path, refused);
    return false;
  }
  if (!host::make_folder(path)) {
    report_note(path, "cannot be made (" + errno_text() + ")");
    return false;
  }
  if (!folder_.open(path, false)) {
    report_note(path, "cannot be opened as a folder (" + errno_text() + ")");
    return false;
  }
  folder_.clear_leftovers();
  return true;
}

} // namespace rectool
