#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The system's own answer for FreeBytes (each system's file of FileSystem
// has it); FreeBytes puts a test's probe in front of it.
int64_t SystemFreeBytes(std::string path);

}  // namespace platform
