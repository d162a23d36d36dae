/*
 * Accepts a name only when it is non-empty, not "." or "..", and free of "/" and "\".
 */
#include "util/SafeFileName.h"

bool IsSafeFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}
