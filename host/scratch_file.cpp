// What the compressing add's temporary file does the same on every platform; opening it in
// place is each platform's own (host/posix/, host/win32/).
#include "host/scratch_file.hpp"

namespace host {

bool ScratchFile::may_overwrite(const FileId &id, unsigned owner) const {
  if (owner != current_user())
    return false;
  for (const FileId &input : inputs_)
    if (input == id)
      return false;
  return true;
}

ScratchFile::~ScratchFile() {
  if (!fd_)
    return;
  long long written = file_position(fd_.get());
  (void)truncate_file(fd_.get(), written < 0 ? 0 : static_cast<std::uint64_t>(written));
}

Fd ScratchFile::finish(std::uint64_t length) {
  if (replace_) {
    // Read back through a descriptor of our own: another run may put its file under the name
    // once ours is in place.
    Fd coded = duplicate(replace_txn_.fd());
    if (!coded || !replace_txn_.commit())
      return {};
    return seek_to(coded.get(), 0) ? std::move(coded) : Fd();
  }
  if (!truncate_file(fd_.get(), length) || !seek_to(fd_.get(), 0))
    return {};
  return std::move(fd_);
}

} // namespace host
