#pragma once
// The play length read from one real clip's complete report in both layouts: the line feeds of
// the library here, and the carriage returns and line feeds of the library on Windows. The clip's
// path, which holds `name` (Chinese characters, three bytes each), comes before the ninth
// "Duration"; the ninth hit's text must not move when each of those characters is one byte.
// Shared by the test here and the one under wine.

#include <string>

namespace reportlayouts {

void ExpectLengthInBothLayouts(const std::string& report, const std::string& name,
                               std::size_t characters, double ffprobeSeconds);

}  // namespace reportlayouts
