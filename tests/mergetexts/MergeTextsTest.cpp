// The texts and numbers of a merge run, checked piece for piece against the documented tables.
// Every path-composing text is checked with both separators: the expectations are built with the
// separator in use ('/' here, '\' on Windows).

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "merge/MergeTexts.h"

using namespace MergeTexts;

namespace {

const std::vector<char> kSeps = {'/', '\\'};
std::string S(char sep) {
    return std::string(1, sep);
}
// Job options shared by the piece-for-piece tests. Each text carries its own leading and trailing
// blanks because the command builders splice them in verbatim, so every blank run in the expected
// commands below depends on these exact values.
JobOptions defaultJob() {
    return {" -s 720:1280 ", " -r 25 ", " 10000k ", " "};
}

}  // namespace

// ---- numbers ----------------------------------------------------------------------------------

TEST(Numbers, RoundHalfEvenJudgesTheDecimalValueAsWritten) {
    // Expectations are exact doubles compared with EXPECT_EQ, so each must be the very double the
    // rounding returns. Negative decimals round to tens or hundreds: 1250 at -2 is 12.5 hundreds,
    // a half, and goes to the even 12, giving 1200, while 1350 goes from 13.5 to 14, giving 1400.
    struct Case {
        double x;
        int decimals;
        double expected;
    };
    // A half is judged on the written digits, not the binary value. 2.675 is stored a little below
    // the half and still becomes 2.68, because 7 is odd and rounds up to the even 8. 0.125 becomes
    // 0.12, since 2 is already even.
    const Case cases[] = {
        {2.5, 0, 2},        {3.5, 0, 4},           {0.5, 0, 0},       {1.5, 0, 2},
        {9.5, 0, 10},       {-2.5, 0, -2},         {-3.5, 0, -4},     {2.4999, 0, 2},
        {2.5001, 0, 3},     {0.125, 2, 0.12},      {0.375, 2, 0.38},  {1.875, 2, 1.88},
        {1.0035, 3, 1.004},  // stored just below the half, written as a half
        {1.0045, 3, 1.004},  // stored just above the half, written as a half
        {2.675, 2, 2.68},   {1.0025, 3, 1.002},    {1.004, 2, 1.0},   {0.9995, 3, 1.0},
        {0.005, 2, 0},      {0.015, 2, 0.02},      {0.006, 2, 0.01},  {0.0049, 2, 0},
        {1e-7, 3, 0},       {123.456, 5, 123.456}, {4.016, 3, 4.016}, {0, 3, 0},
        {1e300, 3, 1e300},  {1250, -2, 1200},      {1350, -2, 1400},
    };
    // The value and the decimal count are streamed so a failing row can be identified among the
    // many cases.
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.x, c.decimals), c.expected) << c.x << " to " << c.decimals;
    }
}

TEST(Numbers, FormatsAndPlainNumbers) {
    // Format6 pads to six digits and keeps longer numbers whole. A negative number takes its sign
    // in front of the padding, so -5 gives "-000005".
    const std::pair<int, std::string> six[] = {
        {0, "000000"}, {2, "000002"}, {123456, "123456"}, {1234567, "1234567"}, {-5, "-000005"}};
    for (const auto& [n, text] : six) EXPECT_EQ(Format6(n), text);

    // Format3 always writes three decimals, rounding halves to even: 1.0005 becomes 1.000 and
    // 1.0015 becomes 1.002. -0.0001 rounds to zero and is written without a minus sign.
    const std::pair<double, std::string> three[] = {
        {0.8, "0.800"},   {1.88, "1.880"},   {0, "0.000"},      {12.5, "12.500"},
        {0.971, "0.971"}, {1.0005, "1.000"}, {1.0015, "1.002"}, {-0.0001, "0.000"}};
    for (const auto& [x, text] : three) EXPECT_EQ(Format3(x), text) << x;

    // PlainNumber uses no exponent and no trailing zeros, and keeps at most 15 significant digits.
    // So 1/3 gives fifteen 3s, 123456789012345.6 becomes 123456789012346, and 1e20 is written out
    // in full.
    const std::pair<double, std::string> plain[] = {
        {30, "30"},
        {23.456, "23.456"},
        {1.5, "1.5"},
        {12.5 + 10.5, "23"},
        {0.1 + 0.2, "0.3"},  // 0.30000000000000004 needs 17 digits: 15 at most
        {1.0 / 3, "0.333333333333333"},
        {1e-5, "0.00001"},
        {1e20, "100000000000000000000"},
        {-2.5, "-2.5"},
        {3.125, "3.125"},
        {123456789012345.6, "123456789012346"},
        {0, "0"},
    };
    for (const auto& [x, text] : plain) EXPECT_EQ(PlainNumber(x), text) << x;
}

// Bytes are counted in units of 1048576 and rounded half to even. 1572864 is 1.5 and gives 2,
// 2621440 is 2.5 and also gives 2, 3670016 is 3.5 and gives 4, and 524288 is 0.5 and gives 0.
TEST(Numbers, MegaBytesRoundHalvesToEven) {
    const std::pair<std::int64_t, int> cases[] = {
        {1572864, 2}, {2621440, 2}, {0, 0}, {1048576, 1}, {3670016, 4}, {524288, 0}, {1600000, 2}};
    for (const auto& [bytes, mb] : cases) EXPECT_EQ(MegaBytes(bytes), mb) << bytes;
}

// ---- folder entries and file rules ------------------------------------------------------------

TEST(FileRules, ClipRuleIsASubstringOfTheTypeList) {
    // The clip rule looks for the last extension anywhere inside the type list, so partial
    // extensions such as "mp", "m" or "r" pass. Only the final extension counts, so "a.mp4.txt"
    // fails. A name holding a double quote or a line break is always rejected.
    const std::pair<std::string, bool> cases[] = {
        {"a.mp4", true},
        {"b.MOV", true},
        {"c.txt", false},
        {"d", false},
        {"e.mp", true},
        {"x.m", true},
        {"y.r", true},
        {"clip.MKV", true},
        {"a.b.ts", true},
        {"a.mp4.txt", false},
        {"song.mp3", false},
        {"名字 带空格's.mp4", true},
        {"say \"hi\".mp4", false},  // a command text could not carry it
        {"line\nbreak.mp4", false},
    };
    for (const auto& [name, clip] : cases) EXPECT_EQ(IsClipName(name), clip) << name;
    // The pattern list is checked in full, and in order, beside the substring rule it feeds.
    EXPECT_EQ(ClipPatternList(),
              "*.mp4;*.avi;*.mpg;*.mpeg;*.flv;*.wmv;*.mov;*.mkv;*.3gp;*.rm;*.rmvb;*.dvd;*.ts;*.dat;"
              "*.ogg;*.qt");
}

// The mp3 test ignores case, needs a dot before the extension, and rejects a name containing a
// double quote.
TEST(FileRules, Mp3NamesAndClipPatterns) {
    const std::pair<std::string, bool> mp3[] = {{"a.mp3", true},       {"b.MP3", true},
                                                {"歌 曲's.Mp3", true}, {"c.mp4", false},
                                                {"mp3", false},        {"q\"uote.mp3", false}};
    for (const auto& [name, yes] : mp3) EXPECT_EQ(IsMp3Name(name), yes) << name;

    // Unlike the substring rule, pattern matching needs a whole listed extension. "e.mp" fails
    // here although it passed above, while "rm" and "rmvb" both match as separate entries.
    const std::pair<std::string, bool> patterns[] = {
        {"a.MP4", true},  {"e.mp", false}, {"x.rmvb", true}, {"x.rm", true},
        {"a.txt", false}, {"mp4", false},  {"z.Qt", true},   {"a.mp4.bak", false}};
    for (const auto& [name, yes] : patterns) EXPECT_EQ(MatchesClipPatterns(name), yes) << name;
}

TEST(FolderEntries, CountedFormsAndTheirFolders) {
    // The predicate knows only these two paths. The second holds a TAB, so a folder name
    // containing a TAB can be told apart from the entry separator.
    const std::set<std::string> existing = {"/v/a", "/v/x\ty"};
    auto exists = [&](const std::string& p) { return existing.count(p) > 0; };

    // A counted entry is the count label and the count, then a TAB, then the folder.
    EXPECT_EQ(CountedEntry(5, "/v/a"), "MP4视频数：5\t/v/a");
    // entry, its folder, its folder without a look at the disk (field 2 whenever there is a TAB)
    const std::string entries[][3] = {
        {"/v/a", "/v/a", "/v/a"},                         // bare path: field 1
        {"MP4视频数：5\t/v/a", "/v/a", "/v/a"},           // counted: field 2
        {"MP4视频数：0\t/v/gone", "/v/gone", "/v/gone"},  // field 2 even when it is missing
        {"/v/a\t/v/b", "/v/a", "/v/b"},                   // field 1 exists
        {"/v/missing", "/v/missing", "/v/missing"},       // bare path: as it is
        {"MP4视频数：3\t/v/x\ty", "/v/x\ty", "/v/x\ty"},  // a folder holding a TAB stays whole
    };
    // With a predicate, field 1 is used when it names an existing folder, and otherwise everything
    // after the first TAB is used. Without one, that text after the first TAB is used whenever a
    // TAB exists. So "/v/a\t/v/b" gives /v/a in the first case and /v/b in the second.
    for (const auto& [entry, folder, listed] : entries) {
        EXPECT_EQ(EntryFolder(entry, exists), folder) << entry;
        EXPECT_EQ(EntryFolder(entry), listed) << entry;
    }
    EXPECT_EQ(EntryFolder(CountedEntry(7, "/v/a"), exists), "/v/a");
    // EntryField2 returns the text after the TAB, or an empty string when there is no TAB.
    EXPECT_EQ(EntryField2("MP4视频数：5\t/v/a"), "/v/a");
    EXPECT_EQ(EntryField2("/v/a"), "");

    // Audio entries join label and folder with three blanks instead of a TAB. AudioFolder keeps
    // everything after the first such run, so a folder name with its own three blanks survives
    // whole.
    EXPECT_EQ(CountedAudio(3, "/m"), "背景mp3音乐数：3   /m");
    EXPECT_EQ(AudioFolder(CountedAudio(3, "/m")), "/m");
    EXPECT_EQ(AudioFolder(CountedAudio(3, "/my   music")), "/my   music");
    EXPECT_EQ(AudioFolder("/m/bare"), "/m/bare");
    // Any counted audio entry has a second piece, even with a count of zero. A bare path or the
    // unset-folder text has none.
    EXPECT_TRUE(AudioHasSecondPiece(CountedAudio(0, "/m")));
    EXPECT_FALSE(AudioHasSecondPiece("/m/bare"));
    EXPECT_FALSE(AudioHasSecondPiece("Mp3背景音乐文件夹未指定"));
}

// ---- job options ------------------------------------------------------------------------------

TEST(JobOptions, OptionTexts) {
    // Only the × sign separates width from height, and surrounding blanks are trimmed. ASCII x,
    // decimals, negatives, zero, a third dimension and an oversized number all give nullopt.
    const std::pair<std::string, std::optional<std::string>> sizes[] = {
        {"720×1280", " -s 720:1280 "}, {" 720 × 1280 ", " -s 720:1280 "},
        {"144×204", " -s 144:204 "},   {"720x1280", std::nullopt},
        {"a×b", std::nullopt},         {"720×", std::nullopt},
        {"×1280", std::nullopt},       {"7.5×10", std::nullopt},
        {"1×2×3", std::nullopt},       {"-720×1280", std::nullopt},
        {"0×10", std::nullopt},        {"99999999999×1", std::nullopt},
    };
    for (const auto& [text, option] : sizes) EXPECT_EQ(SizeOption(text), option) << text;
    // The other option texts keep their padding blanks, and the bitrate gains a "k" suffix.
    EXPECT_EQ(RateOption("25"), " -r 25 ");
    EXPECT_EQ(BitRateOption("10000"), " 10000k ");
    EXPECT_EQ(MuteOption(false), " ");
    EXPECT_EQ(MuteOption(true), " -an ");
}

TEST(JobOptions, ConfirmationAndRunDate) {
    // The confirmation embeds the count and breaks its lines with CRLF.
    EXPECT_EQ(
        ConfirmText(2),
        "本次操作最多可生成2个视频，请在合并过程中，不断补充每个视频素材来源文件夹中的新视频，"
        "\r\n否则某个文件夹中的视频数量为零时将自动终止或者等待新视频的补充！\r\n继续执行？");
    // rfind with position 0 returns 0 only when the text starts with the prefix, so only the
    // beginning is checked.
    EXPECT_EQ(ConfirmText(999999999).rfind("本次操作最多可生成999999999个视频", 0), 0u);
    // Month and day are written without zero padding.
    EXPECT_EQ(RunDateText(2020, 7, 1), "2020-7-1");
    EXPECT_EQ(RunDateText(2021, 3, 5), "2021-3-5");
    EXPECT_EQ(RunDateText(2021, 12, 31), "2021-12-31");
}

// ---- clip commands ----------------------------------------------------------------------------

TEST(ClipCommands, EncoderAndTurnChoice) {
    // Without the hardware flag the software encoder is chosen. With it, the Intel label picks
    // Intel, and any other text, including an empty one, picks Nvidia.
    EXPECT_EQ(EncoderFor(false, "Intel显卡硬件加速"), Encoder::Software);
    EXPECT_EQ(EncoderFor(true, "Intel显卡硬件加速"), Encoder::Intel);
    EXPECT_EQ(EncoderFor(true, "NVIDIA显卡硬件加速"), Encoder::Nvidia);
    EXPECT_EQ(EncoderFor(true, ""), Encoder::Nvidia);

    struct Case {
        std::string w, h;
        bool clockwise;
        Turn turn;
    };
    // A landscape clip (width greater than height) is turned, with the flag choosing the
    // direction; square and portrait clips are not. The numbers are read from their leading
    // digits: "1920 pixels" reads as 1920. Text without digits acts as 0, so "abc"×5 is not turned
    // but 5×"abc" is.
    const Case cases[] = {
        {"1920", "1080", false, Turn::CounterClockwise},
        {"1920", "1080", true, Turn::Clockwise},
        {"720", "1280", false, Turn::None},
        {"1080", "1080", true, Turn::None},
        {"", "", false, Turn::None},
        {"abc", "5", false, Turn::None},
        {"5", "abc", false, Turn::CounterClockwise},
        {"1920 pixels", "1080 pixels", false, Turn::CounterClockwise},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TurnFor(c.w, c.h, c.clockwise), c.turn) << c.w << "x" << c.h;

    // The software form sees a clip as shown (its display rotation applied), the hardware forms
    // as stored.
    struct Rotated {
        Encoder enc;
        std::string w, h;
        int rotation;
        Turn turn;
    };
    // The software form swaps width and height for a 90 or 270 rotation before comparing. So
    // 320×240 at 90 is shown portrait and not turned, 180 leaves it landscape and it is turned,
    // and 240×320 at 90 becomes landscape. The Intel row shows the rotation is ignored there:
    // 320×240 at 90 still turns.
    const Rotated rotated[] = {
        {Encoder::Software, "320", "240", 90, Turn::None},
        {Encoder::Software, "320", "240", 270, Turn::None},
        {Encoder::Software, "320", "240", 180, Turn::CounterClockwise},
        {Encoder::Software, "240", "320", 90, Turn::CounterClockwise},
        {Encoder::Software, "240", "320", 0, Turn::None},
        {Encoder::Intel, "320", "240", 90, Turn::CounterClockwise},
        {Encoder::Nvidia, "240", "320", 270, Turn::None},
    };
    for (const auto& r : rotated)
        EXPECT_EQ(TurnForClip(r.enc, r.w, r.h, r.rotation, false), r.turn)
            << r.w << "x" << r.h << " rotated " << r.rotation;
}

// The form of a clip from what the media library says of it: what is converted, which decoder a
// hardware form uses, and where the sound comes from.
TEST(ClipForms, FromThePictureAndTheMuteOption) {
    struct Case {
        const char* what;
        MediaReport::Picture picture;
        bool mute;
        Conversion conversion;
        Decoder decoder;
        Sound sound;
        const char *transfer, *primaries, *matrix;  // tone mapping only
    };
    using P = MediaReport::Picture;
    // In these rows, 8-bit 4:2:0 AVC or HEVC needs no conversion and gets the matching hardware
    // decoder. An HLG or PQ transfer, or BT.2020 primaries, means tone mapping in software even at
    // 8 bits, with missing names filled in: PQ alone takes 2020 primaries and 2020_ncl, and
    // BT.2020 without a transfer takes 709. 10-bit SDR and 4:4:4 are converted to 8 bits. With
    // mute off, rows whose last picture flag is false get Silence instead of Kept.
    const Case cases[] = {
        {"H.264 8-bit", P{"AVC", 8, "4:2:0", "BT.709", "BT.709", "BT.709", "", true}, true,
         Conversion::None, Decoder::H264, Sound::Muted, "", "", ""},
        {"HEVC 8-bit", P{"HEVC", 8, "4:2:0", "", "", "", "", true}, false, Conversion::None,
         Decoder::Hevc, Sound::Kept, "", "", ""},
        {"VP9", P{"VP9", 8, "4:2:0", "", "", "", "", false}, false, Conversion::None,
         Decoder::Software, Sound::Silence, "", "", ""},
        {"iPhone HLG", P{"HEVC", 10, "4:2:0", "HLG", "BT.2020", "BT.2020 non-constant", "", true},
         true, Conversion::ToneMap, Decoder::Software, Sound::Muted, "arib-std-b67", "2020",
         "2020_ncl"},
        {"Android HDR10",
         P{"HEVC", 10, "4:2:0", "PQ", "BT.2020", "BT.2020 non-constant", "SMPTE ST 2086", true},
         false, Conversion::ToneMap, Decoder::Software, Sound::Kept, "smpte2084", "2020",
         "2020_ncl"},
        // PQ without the rest named: the standard that goes with it
        {"PQ alone", P{"HEVC", 10, "", "PQ", "", "", "", true}, true, Conversion::ToneMap,
         Decoder::Software, Sound::Muted, "smpte2084", "2020", "2020_ncl"},
        // tagged HDR, 8 bits
        {"8-bit HLG", P{"AVC", 8, "4:2:0", "HLG", "BT.2020", "", "", true}, true,
         Conversion::ToneMap, Decoder::Software, Sound::Muted, "arib-std-b67", "2020", "2020_ncl"},
        {"BT.2020 without a transfer", P{"HEVC", 10, "4:2:0", "", "BT.2020", "", "", true}, true,
         Conversion::ToneMap, Decoder::Software, Sound::Muted, "709", "2020", "2020_ncl"},
        // 10 bits whose transfer the library cannot name: SDR, to 8 bits
        {"10-bit, no transfer", P{"HEVC", 10, "4:2:0", "", "", "", "", true}, true,
         Conversion::EightBit, Decoder::Software, Sound::Muted, "", "", ""},
        {"H.264 High 10 SDR", P{"AVC", 10, "4:2:0", "BT.709", "BT.709", "BT.709", "", true}, true,
         Conversion::EightBit, Decoder::Software, Sound::Muted, "", "", ""},
        {"4:4:4 screen recording", P{"AVC", 8, "4:4:4", "", "", "", "", false}, true,
         Conversion::EightBit, Decoder::Software, Sound::Muted, "", "", ""},
    };
    for (const Case& c : cases) {
        // Labels every failure inside the loop with the row's description.
        SCOPED_TRACE(c.what);
        const ClipForm form = FormOf(c.picture, c.mute);
        EXPECT_EQ(form.conversion, c.conversion);
        EXPECT_EQ(form.decoder, c.decoder);
        EXPECT_EQ(form.sound, c.sound);
        // The three colour names are only compared for tone-mapped rows.
        if (c.conversion != Conversion::ToneMap) continue;
        EXPECT_EQ(form.transfer, c.transfer);
        EXPECT_EQ(form.primaries, c.primaries);
        EXPECT_EQ(form.matrix, c.matrix);
    }
    // a clip a card's decoder failed on is decoded in software
    EXPECT_EQ(FormOf(cases[0].picture, true, true).decoder, Decoder::Software);
}

// Converted clips: scaled to the size before the turn (the costly steps see the small picture),
// converted, then turned; the hardware decoders by codec; sound pieces beside the mute option.
TEST(ClipCommands, ConvertedFormsAndSound) {
    const JobOptions job{" -s 720:1280 ", " -r 25 ", " 10000k ", " "};
    ClipForm hdr;
    hdr.conversion = Conversion::ToneMap;
    hdr.decoder = Decoder::Software;
    hdr.sound = Sound::Kept;
    hdr.transfer = "arib-std-b67", hdr.primaries = "2020", hdr.matrix = "2020_ncl";
    // The fps stage comes from the rate option (25) and appears only in the tone-mapped chain.
    // Scaling uses the size before the turn, 1280:720, so the transpose brings it to 720:1280.
    // zscale then linearises from the given transfer, primaries and matrix, tone mapping runs in
    // float RGB, and the result is brought back to BT.709 TV range in yuv420p. transpose=2 is the
    // counterclockwise turn.
    EXPECT_EQ(ConversionChain(hdr, Turn::CounterClockwise, job),
              "fps=25,scale=1280:720,zscale=tin=arib-std-b67:pin=2020:min=2020_ncl:t=linear:"
              "npl=100,format=gbrpf32le,tonemap=tonemap=mobius:desat=0,"
              "zscale=p=bt709:t=bt709:m=bt709:r=tv,format=yuv420p,transpose=2");
    // A software decoder gives no decoder prefix, even for Nvidia. Kept sound adds apad with
    // -shortest, then AAC at 44100 Hz in stereo, and the output goes to Tmps under the program
    // folder as index 0.
    EXPECT_EQ(ClipCommand(Encoder::Nvidia, Turn::None, "/c/x.MOV", job, "/p", 0, '/', hdr),
              "-i \"/c/x.MOV\" -vf \"" + ConversionChain(hdr, Turn::None, job) +
                  "\"   -s 720:1280     -r 25   -b:v  10000k   -af apad -shortest -c:a aac -ar "
                  "44100 -ac 2  -q:v 0   -c:v h264_nvenc  -y \"/p/Tmps/0.mp4\"");

    ClipForm tenBit;
    tenBit.conversion = Conversion::EightBit;
    tenBit.decoder = Decoder::Software;
    tenBit.sound = Sound::Silence;
    // The 8-bit conversion has no fps stage, and the clockwise turn is transpose=1.
    EXPECT_EQ(ConversionChain(tenBit, Turn::Clockwise, job),
              "scale=1280:720,format=yuv420p,transpose=1");
    // Silence adds a lavfi anullsrc input, takes video from input 0 and audio from input 1, and
    // -shortest cuts the endless silence to the picture's length.
    EXPECT_EQ(ClipCommand(Encoder::Software, Turn::None, "/c/x.mp4", job, "/p", 1, '/', tenBit),
              "-i \"/c/x.mp4\" -f lavfi -i anullsrc=r=44100:cl=stereo -map 0:V:0 -map 1:a:0  -vf "
              "\"scale=720:1280,format=yuv420p\"   -s 720:1280     -r 25   -b:v  10000k   "
              "-shortest -c:a aac -ar 44100 -ac 2  -q:v 0 -y \"/p/Tmps/1.mp4\"");

    ClipForm hevc;
    hevc.decoder = Decoder::Hevc;
    // Each card's decoder piece has its own blank runs. A software decoder or the software encoder
    // gives no piece at all.
    EXPECT_EQ(DecoderPiece(Encoder::Intel, Decoder::Hevc), "-c:v hevc_qsv  -noautorotate  ");
    EXPECT_EQ(DecoderPiece(Encoder::Nvidia, Decoder::Hevc), " -c:v hevc_cuvid   -noautorotate ");
    EXPECT_EQ(DecoderPiece(Encoder::Nvidia, Decoder::H264), " -c:v h264_cuvid   -noautorotate ");
    EXPECT_EQ(DecoderPiece(Encoder::Intel, Decoder::Software), "");
    EXPECT_EQ(DecoderPiece(Encoder::Software, Decoder::Hevc), "");
    // Without a form argument, ClipCommand uses the H.264 decoder piece. The comparison strips
    // that prefix to show that the HEVC command differs only in the decoder name.
    const std::string hevcCommand =
        ClipCommand(Encoder::Intel, Turn::None, "/c/x.mp4", job, "/p", 2, '/', hevc);
    const std::string h264Command =
        ClipCommand(Encoder::Intel, Turn::None, "/c/x.mp4", job, "/p", 2, '/');
    EXPECT_EQ(hevcCommand,
              "-c:v hevc_qsv" + h264Command.substr(std::string("-c:v h264_qsv").size()));
}

TEST(Outputs, PartialNamesAndLeftovers) {
    // The number is six-digit padded, with longer numbers kept whole, then ".partial.mp4" is added
    // after the separator.
    EXPECT_EQ(PartialOutputFile("/out", 7, '/'), "/out/000007.partial.mp4");
    EXPECT_EQ(PartialOutputFile("D:\\out", 1234567, '\\'), "D:\\out\\1234567.partial.mp4");
    // A leftover is either at least six digits plus ".partial.mp4", or a dot, six digits, ".mp4."
    // and exactly six trailing characters. Four or seven trailing characters, another extension, a
    // leading character, five digits or an empty name all fail.
    const std::pair<std::string, bool> names[] = {
        {"000000.partial.mp4", true},   {"1234567.partial.mp4", true},
        {".000012.mp4.aB3xY9", true},   {"000000.mp4", false},
        {"00000.partial.mp4", false},   {"000000.partial.mp4.bak", false},
        {"my.partial.mp4", false},      {".000012.mp4.aB3x", false},
        {".000012.mp4.aB3xY9Z", false}, {".000012.mov.aB3xY9", false},
        {"x000000.partial.mp4", false}, {"", false},
    };
    for (const auto& [name, leftover] : names)
        EXPECT_EQ(IsLeftoverOutputName(name), leftover) << name;
}

TEST(ClipCommands, AllNineFormsPieceForPiece) {
    // The pieces of the command table: PREFIX, VF, QUALITY, ENCODER, TARGET.
    struct Row {
        Encoder enc;
        Turn turn;
        std::string prefix, vf, quality, encoder, target;
    };
    // Each VF piece closes the input quote and brings its own blank runs; the form without a turn
    // has no filter at all.
    const std::string vfCw = "\" -vf \"transpose=1\"  ";
    const std::string vfCcw = "\"   -vf \"transpose=2\"   ";
    const std::string vfNone = "\"  ";
    const std::string qsv = "-c:v h264_qsv  -noautorotate  ";
    const std::string cuvid = " -c:v h264_cuvid   -noautorotate ";
    // These asserts pin the blank counts of the two decoder literals, since every hardware
    // expectation is built from them.
    ASSERT_EQ(qsv.size(), 30u);
    ASSERT_EQ(cuvid.size(), 33u);
    // The QUALITY and TARGET blank runs differ between forms. The software rows have no ENCODER
    // piece, and their QUALITY already ends with -y and the opening quote.
    const Row rows[] = {
        {Encoder::Software, Turn::Clockwise, "", vfCw, " -q:v 0 -y \"", "", ""},
        {Encoder::Software, Turn::CounterClockwise, "", vfCcw, " -q:v 0 -y \"", "", ""},
        {Encoder::Software, Turn::None, "", vfNone, " -q:v 0 -y \"", "", ""},
        {Encoder::Intel, Turn::Clockwise, qsv, vfCw, " -q:v 0 ", "  -c:v h264_qsv ", " -y \""},
        {Encoder::Intel, Turn::CounterClockwise, qsv, vfCcw, " -q:v 0  ", "  -c:v h264_qsv ",
         "  -y \""},
        {Encoder::Intel, Turn::None, qsv, vfNone, " -q:v 0  ", "  -c:v h264_qsv ", " -y \""},
        {Encoder::Nvidia, Turn::Clockwise, cuvid, vfCw, " -q:v 0  ", " -c:v h264_nvenc ", " -y \""},
        {Encoder::Nvidia, Turn::CounterClockwise, cuvid, vfCcw, " -q:v 0  ", " -c:v h264_nvenc ",
         "  -y \""},
        {Encoder::Nvidia, Turn::None, cuvid, vfNone, " -q:v 0  ", " -c:v h264_nvenc ", " -y \""},
    };
    const JobOptions job = defaultJob();
    for (char sep : kSeps) {
        const std::string prog = "P" + S(sep) + "my prog";
        const std::string clip = "V" + S(sep) + "clip 视频.mp4";
        for (const auto& r : rows) {
            // Layout: prefix, quoted clip, VF, size option, three blanks, rate option, "  -b:v ",
            // bitrate option, the job's blank, one more blank, quality, encoder, target, then
            // program folder, Tmps, index 3 and ".mp4" with a closing quote.
            const std::string expected = r.prefix + "-i \"" + clip + r.vf + " -s 720:1280 " +
                                         "   " + " -r 25 " + "  -b:v " + " 10000k " + " " + " " +
                                         r.quality + r.encoder + r.target + prog + S(sep) + "Tmps" +
                                         S(sep) + "3" + ".mp4\"";
            EXPECT_EQ(ClipCommand(r.enc, r.turn, clip, job, prog, 3, sep), expected)
                << int(r.enc) << "/" << int(r.turn) << " sep " << sep;
        }
    }
    // Two forms written out whole, as the transcoder receives them.
    EXPECT_EQ(ClipCommand(Encoder::Software, Turn::CounterClockwise, "D:\\v\\a.mp4", job,
                          "D:\\Tools", 0, '\\'),
              "-i \"D:\\v\\a.mp4\"   -vf \"transpose=2\"    -s 720:1280     -r 25   -b:v  10000k "
              "   -q:v 0 -y \"D:\\Tools\\Tmps\\0.mp4\"");
    JobOptions muted = job;
    // The mute text takes the place of the job's blank, so -an lands between the bitrate and -q:v.
    muted.MuteOption = " -an ";
    EXPECT_EQ(ClipCommand(Encoder::Intel, Turn::None, "/v/a.mp4", muted, "/p", 12, '/'),
              "-c:v h264_qsv  -noautorotate  -i \"/v/a.mp4\"   -s 720:1280     -r 25   -b:v  "
              "10000k   -an  -q:v 0    -c:v h264_qsv  -y \"/p/Tmps/12.mp4\"");
}

// ---- music ------------------------------------------------------------------------------------

TEST(Music, CommandsAndJoinList) {
    for (char sep : kSeps) {
        const std::string prog = "P" + S(sep) + "prog 1";
        const std::string tmps = prog + S(sep) + "Tmps" + S(sep);
        const std::string src = "M" + S(sep) + "歌 曲.mp3";
        // The cut takes the first N seconds from the source into Tmps/a.mp3 with stream copy. The
        // join concatenates the entries of Tmps/List.txt into Tmps/M.mp3, and the joined cut trims
        // M.mp3 into a.mp3.
        EXPECT_EQ(MusicCutCommand("23", src, prog, sep),
                  "-ss 0 -t 23 -i \"" + src + "\" -y -acodec copy -q:a 0 \"" + tmps + "a.mp3\"");
        EXPECT_EQ(MusicJoinCommand(prog, sep), "-safe 0 -f concat -i \"" + tmps +
                                                   "List.txt\"  -y -acodec copy -q:a 0 \"" + tmps +
                                                   "M.mp3\"");
        EXPECT_EQ(
            MusicCutJoinedCommand("15", prog, sep),
            "-ss 0 -t 15 -i \"" + tmps + "M.mp3\" -y -acodec copy -q:a 0 \"" + tmps + "a.mp3\"");
        // Clip indices run from 0 to count-1, each on its own CRLF-ended line.
        EXPECT_EQ(ClipJoinList(prog, 3, sep), "file '" + tmps + "0.mp4'\r\nfile '" + tmps +
                                                  "1.mp4'\r\nfile '" + tmps + "2.mp4'\r\n");
    }
    // The same line is repeated count times, and zero repeats give an empty list.
    EXPECT_EQ(MusicJoinList("/m/s.mp3", 4),
              "file '/m/s.mp3'\r\nfile '/m/s.mp3'\r\nfile '/m/s.mp3'\r\nfile '/m/s.mp3'\r\n");
    EXPECT_EQ(MusicJoinList("/m/s.mp3", 1), "file '/m/s.mp3'\r\n");
    EXPECT_EQ(MusicJoinList("/m/s.mp3", 0), "");
    // the concat demuxer's own quoting: ' closes, \' is a quote, ' reopens
    EXPECT_EQ(JoinListLine("/a/it's.mp4"), "file '/a/it'\\''s.mp4'\r\n");
    // Backslashes stay as they are, and each quote becomes '\''. So two adjacent quotes produce
    // '\'''\'' between the enclosing quotes.
    EXPECT_EQ(JoinListLine("D:\\a b\\''.mp4"), "file 'D:\\a b\\'\\'''\\''.mp4'\r\n");
}

TEST(Music, RepeatsAndLength) {
    struct Row {
        double target, duration;
        int repeats;
    };
    // One copy suffices when the mp3 is at least twice the target, equal lengths take two copies,
    // and 30 seconds from a 10-second mp3 take four.
    const Row rows[] = {{10, 40, 1}, {10, 20, 1}, {10, 8, 2},  {10, 10, 2},
                        {20, 10, 2}, {10, 4, 3},  {30, 10, 4}, {60, 60, 2}};
    for (const auto& r : rows) {
        EXPECT_EQ(MusicRepeats(r.target, r.duration), r.repeats) << r.target << "/" << r.duration;
    }
    // A zero or negative duration gives no copies.
    EXPECT_EQ(MusicRepeats(10, 0), 0);  // unreadable mp3: no copies, no track
    EXPECT_EQ(MusicRepeats(10, -1), 0);

    // "0" or an empty text means using the joined duration, written as a plain number (12.5 + 10.5
    // gives "23"). Any other text is kept exactly as typed, trailing zero included.
    EXPECT_EQ(MusicLength("0", 12.5 + 10.5), "23");
    EXPECT_EQ(MusicLength("15", 100), "15");
    EXPECT_EQ(MusicLength("", 30.0), "30");
    EXPECT_EQ(MusicLength("0", 23.456), "23.456");
    EXPECT_EQ(MusicLength("10.50", 3), "10.50");  // as typed
    // Checks only that the cut command starts with the length just derived.
    EXPECT_EQ(MusicCutCommand(MusicLength("0", 12.5 + 10.5), "/m/a b.mp3", "/p", '/')
                  .rfind("-ss 0 -t 23 -i \"/m/a b.mp3\"", 0),
              0u);
}

// ---- speed fitting ----------------------------------------------------------------------------

TEST(Speed, WorkedChainsAndEdges) {
    struct Row {
        double target, joined, r;
        std::string chain;
    };
    // The factor is target/joined rounded to three decimals: 10/2.49 is 4.01606, which gives
    // 4.016. Factors above 4, or at most 0.25, are split into stages of 4 or 0.25, and the rest is
    // rounded to two decimals and written with three. So 4.016/4 gives 1.004, then 1.00, then
    // "1.000", and 30 gives 4, 4 and 1.875, which becomes "1.880". An unsplit factor below 1 gets
    // three decimals; otherwise it is written plainly.
    const Row rows[] = {
        {10, 50, 0.2, "setpts=0.25*PTS,setpts=0.800*PTS"},
        {5, 100, 0.05, "setpts=0.25*PTS,setpts=0.25*PTS,setpts=0.800*PTS"},
        {10, 20, 0.5, "setpts=0.500*PTS"},
        {30, 20, 1.5, "setpts=1.5*PTS"},
        {20, 20, 1, "setpts=1*PTS"},
        {60, 10, 6, "setpts=4*PTS,setpts=1.500*PTS"},
        {60, 2, 30, "setpts=4*PTS,setpts=4*PTS,setpts=1.880*PTS"},
        {10, 40, 0.25, "setpts=0.25*PTS,setpts=1.000*PTS"},
        {10, 2.5, 4, "setpts=4*PTS"},
        {10, 2.49, 4.016, "setpts=4*PTS,setpts=1.000*PTS"},
        {10, 9.7, 1.031, "setpts=1.031*PTS"},
        {10, 10.3, 0.971, "setpts=0.971*PTS"},
        {25, 8, 3.125, "setpts=3.125*PTS"},
        {10, 3, 3.333, "setpts=3.333*PTS"},
    };
    for (const auto& row : rows) {
        const double r = SpeedFactor(row.target, row.joined);
        EXPECT_EQ(r, row.r) << row.target << "/" << row.joined;
        EXPECT_EQ(SpeedChain(r), row.chain) << row.target << "/" << row.joined;
        // An enabled filter wraps the chain in -filter:v with one blank on each side.
        EXPECT_EQ(SpeedFilter(true, r), " -filter:v \"" + row.chain + "\" ");
    }
    // A zero joined length gives factor 0, and an enabled filter with factor 0 or below is just
    // two blanks.
    EXPECT_EQ(SpeedFactor(10, 0), 0);
    EXPECT_EQ(SpeedFilter(false, 1.5), " ");
    EXPECT_EQ(SpeedFilter(true, 0), "  ");
    EXPECT_EQ(SpeedFilter(true, -1), "  ");
}

// ---- final assembly ---------------------------------------------------------------------------

// The sound follows the picture's speed: the tempo stages undo the setpts stages (within the
// six decimals written) and each stays within 0.5 .. 2.
TEST(Speed, TempoChainsFollowThePicture) {
    // Multiplies every number following name= in the chain; stod stops reading at the first
    // character that is not part of the number.
    const auto product = [](const std::string& chain, const std::string& name) {
        double p = 1;
        for (std::size_t at = 0; (at = chain.find(name + "=", at)) != std::string::npos;) {
            at += name.size() + 1;
            p *= std::stod(chain.substr(at));
        }
        return p;
    };
    // Each factor's atempo stages must undo its setpts stages to within 1e-5, with every single
    // stage between 0.5 and 2.
    for (double r : {0.05, 0.2, 0.25, 0.333, 0.5, 0.8, 1.5, 2.0, 3.125, 4.0, 7.5, 40.0}) {
        SCOPED_TRACE(r);
        const std::string tempo = TempoChain(r);
        EXPECT_NEAR(product(SpeedChain(r), "setpts") * product(tempo, "atempo"), 1.0, 1e-5);
        for (std::size_t at = 0; (at = tempo.find("atempo=", at)) != std::string::npos;) {
            const double stage = std::stod(tempo.substr(at += 7));
            EXPECT_GE(stage, 0.5);
            EXPECT_LE(stage, 2.0);
        }
        // The sound filter pads with apad and cuts with -shortest, so the audio ends with the
        // picture.
        EXPECT_EQ(SoundSpeedFilter(true, r), "-filter:a \"" + tempo + ",apad\" -shortest ");
    }
    // Factor 1, a disabled filter or a zero factor all give no sound filter.
    EXPECT_EQ(TempoChain(1), "");
    EXPECT_EQ(SoundSpeedFilter(true, 1), "");
    EXPECT_EQ(SoundSpeedFilter(false, 2), "");
    EXPECT_EQ(SoundSpeedFilter(true, 0), "");
}

TEST(FinalCommands, SixFormsPieceForPiece) {
    // One speed filter, for factor 0.5, is shared by every row so that only the input, blank and
    // encoder pieces vary.
    const std::string F = " -filter:v \"setpts=0.500*PTS\" ";
    const std::string R = " -r 25 ", B = " 10000k ";
    for (char sep : kSeps) {
        const std::string P = "P" + S(sep) + "prog";
        const std::string M = P + S(sep) + "Tmps" + S(sep) + "a.mp3";
        const std::string O = "O" + S(sep) + "000002.mp4";
        const std::string L = P + S(sep) + "Tmps" + S(sep) + "List.txt";
        struct Row {
            bool music;
            Encoder enc;
            std::string expected;
        };
        // With music, the mp3 input comes before the concat list. Blank runs vary per form: for
        // example, Intel with music has a single blank after -q:v 0 where the other forms have
        // three, and the software rows have no encoder piece.
        const Row rows[] = {
            {true, Encoder::Intel,
             "-c:v h264_qsv  -noautorotate  " +
                 ("-i \"" + M + "\" -safe 0 -f concat -i \"" + L + "\" ") + F +
                 " -y -q:v 0 -crf 32 " + R + "  -b:v " + B + " " + "  -c:v h264_qsv " + " -y \"" +
                 O + "\""},
            {true, Encoder::Nvidia,
             " -c:v h264_cuvid   -noautorotate " +
                 ("-i \"" + M + "\" -safe 0 -f concat -i \"" + L + "\" ") + F +
                 " -y -q:v 0   -crf 32 " + R + "  -b:v " + B + " " + " -c:v h264_nvenc " +
                 " -y \"" + O + "\""},
            {true, Encoder::Software,
             "-i \"" + M + "\" -safe 0 -f concat -i \"" + L + "\" " + F + "  -y -q:v 0   -crf 32 " +
                 R + "  -b:v " + B + " -y \"" + O + "\""},
            {false, Encoder::Intel,
             "-c:v h264_qsv  -noautorotate  " + ("  -safe 0 -f concat -i \"" + L + "\" ") + F +
                 " -y -q:v 0   -crf 32 " + R + "  -b:v " + B + " " + "  -c:v h264_qsv " + " -y \"" +
                 O + "\""},
            {false, Encoder::Nvidia,
             " -c:v h264_cuvid   -noautorotate " + ("-safe 0 -f concat -i \"" + L + "\" ") + F +
                 " -y -q:v 0   -crf 32 " + R + "  -b:v " + B + "  " + " -c:v h264_nvenc " +
                 " -y \"" + O + "\""},
            {false, Encoder::Software,
             "-safe 0 -f concat -i \"" + L + "\" " + F + " -y -q:v 0   -crf 32 " + R + "  -b:v " +
                 B + " -y \"" + O + "\""},
        };
        for (const auto& r : rows) {
            EXPECT_EQ(FinalCommand(r.music, r.enc, M, P, F, R, B, O, sep), r.expected)
                << r.music << "/" << int(r.enc) << " sep " << sep;
        }
        // The output path is folder, separator, six-digit number and .mp4.
        EXPECT_EQ(OutputFile("O", 2, sep), O);
    }
    // Without a target the one-blank filter leaves three blanks between the list path and -y.
    EXPECT_EQ(FinalCommand(false, Encoder::Software, "", "/p", SpeedFilter(false, 0), " -r 25 ",
                           " 10000k ", "/o/000000.mp4", '/'),
              "-safe 0 -f concat -i \"/p/Tmps/List.txt\"   -y -q:v 0   -crf 32  -r 25   -b:v  "
              "10000k  -y \"/o/000000.mp4\"");
}

TEST(FinalCommands, CompressorParameters) {
    // The parameters are TAB-separated: folder, program name, list path, then 32, 25 and 10000.
    EXPECT_EQ(CompressorParams("D:\\Tools", '\\'),
              "D:\\Tools\tVidforge.exe\tD:\\Tools\\CompList.txt\t32\t25\t10000");
    EXPECT_EQ(CompressorParams("/opt/my tools", '/'),
              "/opt/my tools\tVidforge.exe\t/opt/my tools/CompList.txt\t32\t25\t10000");
}

// ---- random pick ------------------------------------------------------------------------------

TEST(Pick, EdgesAndDistribution) {
    // With four positions, index 0 covers up to 0.125, index 1 up to but not including 0.375,
    // index 2 up to 0.625 inclusive, and index 3 the rest. This gives shares of 1/8, 1/4, 1/4 and
    // 3/8.
    const std::pair<float, int> four[] = {{0.0f, 0},   {0.124f, 0}, {0.125f, 0},
                                          {0.126f, 1}, {0.375f, 2}, {0.625f, 2},
                                          {0.626f, 3}, {0.8f, 3},   {0.9999f, 3}};
    for (const auto& [r, index] : four) EXPECT_EQ(PickIndex(r, 4), index) << r;
    for (float r : {0.0f, 0.3f, 0.5f, 0.7f, 0.9999f}) EXPECT_EQ(PickIndex(r, 1), 0) << r;
    // A count of zero still yields index 0.
    EXPECT_EQ(PickIndex(0.5f, 0), 0);

    // A fixed seed makes the 200000 draws repeatable from run to run.
    std::mt19937 rng(20240601);
    const int draws = 200000;
    int hits[4] = {0, 0, 0, 0};
    for (int i = 0; i < draws; ++i) {
        // The top 24 bits times 2^-24 give a float exactly representable in [0, 1) that never
        // reaches 1.
        const float r = static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f);  // [0, 1)
        const int index = PickIndex(r, 4);
        ASSERT_GE(index, 0);
        ASSERT_LE(index, 3);
        ++hits[index];
    }
    const double expected[] = {1.0 / 8, 1.0 / 4, 1.0 / 4, 3.0 / 8};
    // Each observed share must lie within 0.01 of the shares implied by the boundaries above.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(static_cast<double>(hits[i]) / draws, expected[i], 0.01) << "position " << i;
    }
}
