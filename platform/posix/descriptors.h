#pragma once
// Keeps our descriptors out of programs we start or become: every descriptor from `first` on is
// marked close-on-exec.

namespace nesk::platform {

void mark_close_on_exec_from(int first);

}  // namespace nesk::platform
