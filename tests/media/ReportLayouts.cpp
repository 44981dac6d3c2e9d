/*
 * Converts one report into line-feed and carriage-return layouts, checks that each gives the
 * ffprobe play length, and checks that shortening the name before the first "Duration" leaves the
 * ninth-hit text unchanged.
 */
#include "tests/media/ReportLayouts.h"

#include <gtest/gtest.h>

#include "media/MediaReport.h"

namespace reportlayouts {

void ExpectLengthInBothLayouts(const std::string& report, const std::string& name,
                               std::size_t characters, double ffprobeSeconds) {
    std::string lf, crlf;
    // Stripping every carriage return first means input in either layout yields the same pair.
    for (const char c : report)
        if (c != '\r') lf += c;
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_NE(crlf.find(name), std::string::npos);
    // The name must come before the first "Duration", or narrowing it could not shift the ninth
    // hit.
    ASSERT_LT(crlf.find(name), crlf.find("Duration"));
    std::string narrow = crlf;
    for (std::size_t at; (at = narrow.find(name)) != std::string::npos;)
        narrow.replace(at, name.size(), std::string(characters, 'x'));

    for (const std::string* layout : {&lf, &crlf}) {
        const auto seconds = MediaReport::DurationFromCompleteReport(*layout);
        ASSERT_TRUE(seconds.has_value()) << (layout == &lf ? "line feeds" : "carriage returns");
        EXPECT_NEAR(*seconds, ffprobeSeconds, 0.05);
    }
    EXPECT_EQ(MediaReport::NinthDurationText(crlf), MediaReport::NinthDurationText(narrow));
}

}  // namespace reportlayouts
