// The play length of real clips whose paths hold Chinese characters (1, 10 and 40 of them, before
// the report's ninth "Duration"), read through the media library's Windows DLL, and from its
// report in both layouts, is ffprobe's. The clips and ffprobe's lengths come from this machine's
// ffmpeg (make_clips.sh) before the test.

#include <gtest/gtest.h>

#include <sstream>

#include "media/General.h"
#include "media/MediaInfoDLL.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "tests/media/ReportLayouts.h"
#include "tests/win32/WinTestSupport.h"

namespace {

TEST(MediaDuration, ChinesePathsBeforeTheNinthDurationInBothLayouts) {
    WINTEST_NEEDS_GBK();
    MediaInfoDLL::SetLibraryCandidates({std::string(WIN_BIN_DIR) + "\\MediaInfoT.dll"});
    ASSERT_TRUE(MediaInfoDLL::LibraryAvailable());
    const std::string dir = WIN_CLIPS_DIR;
    const auto expected = platform::readFile(dir + "\\expected.txt");
    ASSERT_TRUE(expected.has_value());
    std::istringstream lines(*expected);
    int clips = 0;
    for (std::string line; std::getline(lines, line); ++clips) {
        const auto fields = text::splitAt(line, '\t');
        ASSERT_EQ(fields.size(), 2u) << line;
        const double ffprobe = text::parseDouble(fields[0]);
        const std::string& name = fields[1];
        const std::size_t characters = name.size() / 3;  // three bytes each in UTF-8
        SCOPED_TRACE(characters);
        const std::string clip = dir + "\\" + name + "\\" + name + ".mp4";
        ASSERT_TRUE(platform::fileExists(clip));
        EXPECT_NEAR(General::ReadDuration(clip).value_or(-1), ffprobe, 0.05);
        const auto report = General::ReadCompleteReport(clip);
        ASSERT_TRUE(report.has_value());
        // the library here ends its lines with carriage returns
        EXPECT_NE(report->find("\r\n"), std::string::npos);
        reportlayouts::ExpectLengthInBothLayouts(*report, name, characters, ffprobe);
    }
    EXPECT_EQ(clips, 3);
    MediaInfoDLL::ResetLibraryCandidates();
}

}  // namespace
