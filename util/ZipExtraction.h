#pragma once

// The extraction of one entry into a folder: where it goes (a relative path
// below the folder, made safe), and the copy of its data into a new file,
// which is removed again when anything fails after it was created.

#include <string_view>

#include "util/Zip.h"

class ZipReader;

[[nodiscard]] ZipResult ZipExtractInto(ZipReader& reader, int index,
                                       const platform::Directory& folder,
                                       std::string_view destination);
