#pragma once

#include <string>

namespace platform {

// Where a path really leads: every symbolic link (and on Windows every
// junction) along it resolved by the system, as far as the path exists; the
// part that does not exist yet is put back on as written. Empty when no part
// of it can be resolved (a relative path, a name the program's code page
// cannot hold). A folder judged by its name alone could be a link into a
// place the name does not show.
[[nodiscard]] std::string FinalPath(const std::string& path);

}  // namespace platform
