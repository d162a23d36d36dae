#pragma once

#include <string_view>

// A file name from a job (the host's or the engine link's) that cannot reach
// outside the folder it is joined to: not empty, not "." or "..", and without
// a separator ("\" counts, as callers may give Windows-style names). The
// direct path and the engine both write a job's files, so both ask this.
[[nodiscard]] bool IsSafeFileName(std::string_view name);
