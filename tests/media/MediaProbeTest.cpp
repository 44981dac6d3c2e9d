// ReadDuration and ReadVideoInfo on real files made with ffmpeg, through the real library; the
// binding's library search, with no library and with a logging stand-in in the program folder.

#include <gtest/gtest.h>

#include "media/General.h"
#include "media/MediaInfoDLL.h"
#include "platform/Platform.h"
#include "tests/media/ReportLayouts.h"
#include "tests/support/TestMedia.h"

namespace {

using testsupport::TempDir;

// Media made once for the whole suite, in a folder whose name holds blanks, an apostrophe and
// Chinese characters.
class RealMedia : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The TempDir is held through a static pointer, so
    // the files outlive each test; TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_folder = s_dir->sub("素材 it's", true);
        // The two numbers after the path are width and height, as VideoSizeAsDigitText's checks of
        // 1920x1080 and 144x204 show.
        ASSERT_TRUE(testsupport::makeVideo(s_folder + "/有声 clip.mp4", 176, 144, 2.4, true));
        ASSERT_TRUE(testsupport::makeVideo(s_folder + "/silent's.mp4", 144, 204, 1.5, false));
        ASSERT_TRUE(testsupport::makeVideo(s_folder + "/full hd.mp4", 1920, 1080, 0.4, false));
        ASSERT_TRUE(testsupport::makeMp3(s_folder + "/音乐 1.mp3", 3.3));
        // Over an hour of sound, cheap to encode.
        ASSERT_TRUE(testsupport::runFfmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=8000:duration=3725.5", "-c:a",
             "libmp3lame", "-b:a", "8k", s_folder + "/long 长.mp3"}));
        // Three files with no media in them: text, zero bytes, and 5000 bytes of one repeated
        // letter.
        ASSERT_TRUE(testsupport::writeText(s_folder + "/notes.txt", "not media at all\n"));
        ASSERT_TRUE(testsupport::writeText(s_folder + "/empty.mp4", ""));
        ASSERT_TRUE(testsupport::writeText(s_folder + "/corrupt.mp4", QByteArray(5000, 'z')));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // Restores the default library search, so a test that rebinds the library leaves later tests
    // unaffected.
    void TearDown() override { MediaInfoDLL::ResetLibraryCandidates(); }
    static std::string path(const char* name) { return (s_folder + "/" + name).toStdString(); }

    static TempDir* s_dir;
    static QString s_folder;
};
TempDir* RealMedia::s_dir = nullptr;
QString RealMedia::s_folder;

// ffprobe's length is the reference, with 50 ms allowed. The last check needs the hour-long mp3's
// length above 3600 s, so its hours must come through.
TEST_F(RealMedia, DurationMatchesTheContainerLength) {
    for (const char* name :
         {"有声 clip.mp4", "silent's.mp4", "full hd.mp4", "音乐 1.mp3", "long 长.mp3"}) {
        const double expected = testsupport::probeDuration(s_folder + "/" + name);
        ASSERT_GT(expected, 0) << name;
        const auto seconds = General::ReadDuration(path(name));
        ASSERT_TRUE(seconds.has_value()) << name;
        EXPECT_NEAR(*seconds, expected, 0.05) << name;
    }
    EXPECT_GT(*General::ReadDuration(path("long 长.mp3")), 3600.0);
}

// Text, empty, corrupt, missing and empty-path inputs must all give an empty optional, not 0.
TEST_F(RealMedia, DurationFailsForFilesWithoutOne) {
    EXPECT_FALSE(General::ReadDuration(path("notes.txt")));
    EXPECT_FALSE(General::ReadDuration(path("empty.mp4")));
    EXPECT_FALSE(General::ReadDuration(path("corrupt.mp4")));
    EXPECT_FALSE(General::ReadDuration(path("missing.mp4")));
    EXPECT_FALSE(General::ReadDuration(""));
}

// Width and height come back as decimal text. On failure both outputs keep what they held, which
// the loop checks by seeding them with sentinel text.
TEST_F(RealMedia, VideoSizeAsDigitText) {
    std::string w = "0", h = "0";
    EXPECT_TRUE(General::ReadVideoInfo(path("full hd.mp4"), w, h));
    EXPECT_EQ(w, "1920");
    EXPECT_EQ(h, "1080");
    EXPECT_TRUE(General::ReadVideoInfo(path("silent's.mp4"), w, h));
    EXPECT_EQ(w, "144");
    EXPECT_EQ(h, "204");

    // The mp3 has no video track, so it fails like the files without media.
    for (const char* name : {"音乐 1.mp3", "notes.txt", "missing.mp4", "corrupt.mp4"}) {
        w = "old w", h = "old h";
        EXPECT_FALSE(General::ReadVideoInfo(path(name), w, h)) << name;
        EXPECT_EQ(w, "old w") << name;
        EXPECT_EQ(h, "old h") << name;
    }
}

// One opening gives both reports: the complete form for the length, then the plain form for the
// size, each as the separate reads give it.
TEST_F(RealMedia, ClipFactsFromOneOpeningMatchTheSeparateReads) {
    // Failing files are included on purpose. w and h start empty, and a failed ReadVideoInfo
    // leaves them so, so failed facts must also have empty width and height, sized false and no
    // duration.
    for (const char* name : {"有声 clip.mp4", "silent's.mp4", "full hd.mp4", "音乐 1.mp3",
                             "notes.txt", "missing.mp4", "corrupt.mp4"}) {
        const General::ClipFacts facts = General::ReadClipFacts(path(name));
        EXPECT_EQ(facts.duration, General::ReadDuration(path(name))) << name;
        std::string w, h;
        EXPECT_EQ(facts.sized, General::ReadVideoInfo(path(name), w, h)) << name;
        EXPECT_EQ(facts.width, w) << name;
        EXPECT_EQ(facts.height, h) << name;
    }
    const General::ClipFacts hd = General::ReadClipFacts(path("full hd.mp4"));
    EXPECT_TRUE(hd.sized);
    EXPECT_EQ(hd.width, "1920");
    EXPECT_GT(hd.duration.value_or(0), 0.0);
}

// Paths with 1, 10 and 40 Chinese characters before the ninth "Duration" of the report: the
// length read through the library, and from its report in both layouts, is ffprobe's.
TEST_F(RealMedia, ChinesePathsBeforeTheNinthDurationInBothLayouts) {
    const QString han = QString::fromUtf8(
        "视频素材来源文件夹中的剪辑片段背景音乐输出目录已使用素材合并生成压缩后台运行终止");
    // QString::size counts UTF-16 units; these characters all lie in the Basic Multilingual Plane,
    // so 40 units are 40 characters and left(n) takes whole characters.
    ASSERT_EQ(han.size(), 40);
    for (const int n : {1, 10, 40}) {
        SCOPED_TRACE(n);
        const QString name = han.left(n);
        // Each name is used for both a folder and a file, so the path holds the characters twice.
        const QString clip = s_dir->sub(name, true) + "/" + name + ".mp4";
        ASSERT_TRUE(testsupport::makeVideo(clip, 176, 144, 1.6, true));
        const double expected = testsupport::probeDuration(clip);
        ASSERT_GT(expected, 0);
        EXPECT_NEAR(General::ReadDuration(clip.toStdString()).value_or(-1), expected, 0.05);

        // The raw report is passed with the name and its character count, so both layouts are
        // checked against ffprobe's length.
        const auto report = General::ReadCompleteReport(clip.toStdString());
        ASSERT_TRUE(report.has_value());
        reportlayouts::ExpectLengthInBothLayouts(*report, name.toStdString(), n, expected);
    }
}

TEST_F(RealMedia, WithoutAnyLibraryTheProbesFailCleanly) {
    const std::string fake = s_dir->str() + "/program/MediaInfoT.dll";
    // With no candidates, nothing can be bound, and each probe must fail without touching its
    // outputs.
    MediaInfoDLL::SetLibraryCandidates({});
    EXPECT_FALSE(MediaInfoDLL::LibraryAvailable());
    EXPECT_FALSE(General::ReadDuration(path("音乐 1.mp3")));
    std::string w = "w", h = "h";
    EXPECT_FALSE(General::ReadVideoInfo(path("full hd.mp4"), w, h));
    EXPECT_EQ(w + h, "wh");

    // A program folder file that is not a library, or a library without the entry points, is
    // passed over.
    ASSERT_TRUE(platform::makeSurePathExists(s_dir->str() + "/program"));
    ASSERT_TRUE(platform::writeFile(fake, "not a library"));
    // The first candidate is not a library at all; libz loads but has no MediaInfo entry points;
    // both must be skipped.
    MediaInfoDLL::SetLibraryCandidates({fake, "libz.so.1"});
    EXPECT_FALSE(MediaInfoDLL::LibraryAvailable());
    EXPECT_FALSE(General::ReadDuration(path("音乐 1.mp3")));

    // The fake is still listed first, so binding the system library shows that the search passes
    // over an unusable candidate to the next one.
    MediaInfoDLL::SetLibraryCandidates({fake, platform::systemMediaInfoLibrary()});
    EXPECT_EQ(MediaInfoDLL::BoundLibraryPath(), platform::systemMediaInfoLibrary());
    EXPECT_TRUE(General::ReadDuration(path("音乐 1.mp3")).has_value());
}

// The default search has exactly two entries: the program folder's MediaInfoT.dll first, then the
// system library.
TEST(LibrarySearch, ProgramFolderFirstThenTheSystem) {
    const auto candidates = MediaInfoDLL::DefaultLibraryCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], platform::programFolder() + "/MediaInfoT.dll");
    EXPECT_EQ(candidates[1], platform::systemMediaInfoLibrary());
}

// The logging stand-in, copied into a program folder as "MediaInfoT.dll".
class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        m_library = m_dir.str() + "/程序 dir/MediaInfoT.dll";
        ASSERT_TRUE(platform::makeSurePathExists(m_dir.str() + "/程序 dir"));
        ASSERT_TRUE(platform::copyFileReplace(FAKE_MEDIAINFO_PATH, m_library));
        MediaInfoDLL::SetLibraryCandidates({m_library, platform::systemMediaInfoLibrary()});
        m_self = platform::loadLibrary(m_library);
        ASSERT_NE(m_self, nullptr);
        m_takeLog = reinterpret_cast<const wchar_t* (*)()>(
            platform::librarySymbol(m_self, "FakeMediaInfo_TakeLog"));
        m_live = reinterpret_cast<int (*)()>(
            platform::librarySymbol(m_self, "FakeMediaInfo_LiveHandles"));
        m_setReport = reinterpret_cast<void (*)(const wchar_t*)>(
            platform::librarySymbol(m_self, "FakeMediaInfo_SetReport"));
        ASSERT_TRUE(m_takeLog && m_live && m_setReport);
    }
    void TearDown() override {
        MediaInfoDLL::ResetLibraryCandidates();
        platform::unloadLibrary(m_self);
    }
    std::string takeLog() { return MediaInfoDLL::Utf8FromWide(m_takeLog()); }

    TempDir m_dir;
    std::string m_library;
    void* m_self = nullptr;
    const wchar_t* (*m_takeLog)() = nullptr;
    int (*m_live)() = nullptr;
    void (*m_setReport)(const wchar_t*) = nullptr;
};

TEST_F(StandIn, EveryProbeOpensAsksAndReleasesItsOwnHandle) {
    EXPECT_EQ(MediaInfoDLL::BoundLibraryPath(), m_library);
    // Discards what binding logged, so the next comparison sees only the probe.
    takeLog();
    const std::string clip = "/素材 it's/clip.mp4";
    // The report's "00:00:07.500" must read as 7.5 seconds. The duration probe sets Complete=1,
    // and the size probe sets it empty.
    m_setReport(L"General\nDuration : 00:00:07.500\n");
    EXPECT_DOUBLE_EQ(General::ReadDuration(clip).value_or(-1), 7.5);
    EXPECT_EQ(takeLog(), "New;Open(/素材 it's/clip.mp4);Option(Complete=1);Inform;Close;Delete");

    std::string w = "w", h = "h";
    // "1 280 pixels" has a blank inside the number, which must still read as 1280.
    m_setReport(L"Video\nWidth : 1 280 pixels\nHeight : 720 pixels\n");
    EXPECT_TRUE(General::ReadVideoInfo(clip, w, h));
    EXPECT_EQ(w + "x" + h, "1280x720");
    EXPECT_EQ(takeLog(), "New;Open(/素材 it's/clip.mp4);Option(Complete=);Inform;Close;Delete");

    // Failing probes release the handle just the same.
    m_setReport(L"");
    EXPECT_FALSE(General::ReadDuration(clip));
    EXPECT_FALSE(General::ReadVideoInfo(clip, w, h));
    EXPECT_EQ(takeLog(),
              "New;Open(/素材 it's/clip.mp4);Option(Complete=1);Inform;Close;Delete;"
              "New;Open(/素材 it's/clip.mp4);Option(Complete=);Inform;Close;Delete");
    // Zero live handles means each New was matched by a Delete, failed probes included.
    EXPECT_EQ(m_live(), 0);
}

TEST(WideText, Utf8RoundTrip) {
    // The emoji lies outside the Basic Multilingual Plane, so the round trip covers four-byte
    // UTF-8.
    const std::string text = "a b'中文\t😀é";
    const std::wstring wide = MediaInfoDLL::WideFromUtf8(text);
    EXPECT_EQ(wide, L"a b'中文\t😀é");
    EXPECT_EQ(MediaInfoDLL::Utf8FromWide(wide), text);
    // Malformed input becomes U+FFFD, as expected here: the lone 0xFF gives one, and the two bytes
    // cut off at the end give two.
    EXPECT_EQ(MediaInfoDLL::WideFromUtf8("a\xff"
                                         "b\xe4\xb8"),
              L"a\xfffd"
              L"b\xfffd\xfffd");
    // A null pointer gives an empty string, and a CR LF ending is kept as it is.
    EXPECT_EQ(MediaInfoDLL::StringFromWidePtr(nullptr), L"");
    EXPECT_EQ(MediaInfoDLL::StringFromWidePtr(L"report\r\n"), L"report\r\n");
}

}  // namespace
