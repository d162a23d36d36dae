#pragma once

namespace platform {

// CPU time (user and system) this process has used, in seconds.
[[nodiscard]] double ProcessCpuSeconds();

// CPU time of the children this process has waited for (with theirs), in
// seconds. Windows keeps no such total: 0 there.
[[nodiscard]] double WaitedChildrenCpuSeconds();

}  // namespace platform
