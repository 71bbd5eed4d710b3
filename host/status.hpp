// Exit statuses shared by the record tools.
#pragma once

namespace host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;

} // namespace host
