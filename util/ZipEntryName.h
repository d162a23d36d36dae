#pragma once

// The rules for entry names (ZipCleanEntryName and ZipIsSafeEntryName are
// declared with the entry points in util/Zip.h), and how a cleaned name
// fits the record's name field.

#include <cstddef>
#include <string_view>

// How many bytes of text fit in limit bytes without cutting a UTF-8
// sequence in two.
[[nodiscard]] std::size_t ZipNameFitLength(std::string_view text, std::size_t limit);
