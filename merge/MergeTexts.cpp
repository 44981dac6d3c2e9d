/*
 * Builds the text of every transcoder command, join list, folder caption and output name that a
 * merge run needs, and formats the numbers that go into them. Callers pass in paths, the platform
 * separator and already-measured values, and get strings back. PiecesOf supplies the hardware
 * decoder and encoder options that ClipCommand, DecoderPiece, FinalCommand and ProbeCommand all
 * reuse. FormOf decides how a clip is normalised; ClipCommand then turns that ClipForm into a
 * command through ConversionChain. SpeedFactor feeds SpeedChain and TempoChain, which share
 * speedStages, so the picture's speed change and the sound's tempo change stay in step.
 */
#include "merge/MergeTexts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>
#include <system_error>
#include <vector>

#include "media/MediaReport.h"
#include "media/ProgramFolder.h"
#include "platform/Text.h"

// All number texts go through std::to_chars / std::from_chars: they never depend on the process
// locale (a Qt program sets the user's locale, which may use "," as the decimal point).

namespace MergeTexts {

namespace {

// Read two ways. IsClipName does a substring search for the lower-cased extension, while
// MatchesClipPatterns splits the list at ';' and drops the leading '*' of each pattern.
const std::string kClipPatterns =
    "*.mp4;*.avi;*.mpg;*.mpeg;*.flv;*.wmv;*.mov;*.mkv;*.3gp;*.rm;*.rmvb;*.dvd;*.ts;*.dat;*.ogg;*."
    "qt";
const std::string kTimes = "\xC3\x97";  // "×"
const std::string kAudioSeparator = "   ";
const std::string kCrLf = "\r\n";

// Every work-file path goes through ProgramFolder, so the names used by the commands and by the
// join lists agree.
std::string workFile(const std::string& programFolder, char sep, const std::string& name) {
    return ProgramFolder(programFolder, sep).workFile(name);
}

int clampToInt(double v) {
    // NaN is the only value not equal to itself; it maps to 0 rather than reaching the undefined
    // cast.
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// Whole number of a trimmed piece of the size text: digits only, 1 .. INT_MAX.
std::optional<int> sizeNumber(std::string piece) {
    const auto first = piece.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = piece.find_last_not_of(" \t");
    // Only blanks and tabs are trimmed, so " 1280 " reads as 1280, but "1280px" still fails the
    // end-pointer check below.
    piece = piece.substr(first, last - first + 1);
    int v = 0;
    auto res = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // from_chars reports an int overflow as result_out_of_range, so a number above INT_MAX is
    // rejected here.
    if (res.ec != std::errc() || res.ptr != piece.data() + piece.size()) return std::nullopt;
    // from_chars accepts a leading minus for int, so "-5" parses; that case and "0" are turned
    // away here.
    if (piece[0] == '-' || v <= 0) return std::nullopt;
    return v;
}

}  // namespace

// ---- numbers ------------------------------------------------------------------------------

std::string Format6(int n) {
    // Widened to long long so that negating INT_MIN does not overflow; -42 gives "-000042", and
    // 1234567 keeps all seven digits.
    const long long v = n;
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return (v < 0 ? "-" : "") + digits;
}

std::string Format3(double x) {
    if (!std::isfinite(x)) return "0.000";
    double v = RoundHalfEven(x, 3);
    if (v == 0) v = 0;  // no "-0.000"
    // 400 bytes is enough for the fixed form of the largest finite double, which has 309 integer
    // digits, plus the point and three decimals.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, res.ptr);
}

int MegaBytes(std::int64_t bytes) {
    const double mb = static_cast<double>(bytes) / 1024.0 / 1024.0;
    // Rounding to 3 decimals first means a value such as 3.4996 becomes 3.500 and then rounds to
    // the even 4; 3,670,016 bytes is exactly 3.5 and also gives 4.
    return clampToInt(RoundHalfEven(RoundHalfEven(mb, 3), 0));
}

// ---- folder entries and file rules ----------------------------------------------------------

bool Carriable(const std::string& text) {
    return text.find_first_of("\"\r\n") == std::string::npos;
}

bool IsClipName(const std::string& name) {
    if (!Carriable(name)) return false;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // The extension keeps its dot, so "Movie.MKV" looks up ".mkv", which occurs in "*.mkv".
    return kClipPatterns.find(text::lowerAscii(name.substr(dot))) != std::string::npos;
}

bool IsMp3Name(const std::string& name) {
    if (!Carriable(name)) return false;
    return text::endsWithNoCase(name, ".mp3");
}

const std::string& ClipPatternList() {
    return kClipPatterns;
}

bool MatchesClipPatterns(const std::string& name) {
    size_t pos = 0;
    // The bound is "<=" so that the last pattern, which has no ';' after it, is still read: there
    // find gives npos and end becomes the list's size.
    while (pos <= kClipPatterns.size()) {
        size_t end = kClipPatterns.find(';', pos);
        if (end == std::string::npos) end = kClipPatterns.size();
        const std::string pattern = kClipPatterns.substr(pos, end - pos);  // "*.ext"
        // substr(1) drops the '*', so the name is tested for an ending such as ".mp4" in any case.
        if (text::endsWithNoCase(name, pattern.substr(1))) return true;
        pos = end + 1;
    }
    return false;
}

std::string CountedEntry(int count, const std::string& folder) {
    return "MP4视频数：" + std::to_string(count) + "\t" + folder;
}

std::string EntryField2(const std::string& entry) {
    // everything after the first TAB: a folder path may itself hold a TAB
    const auto tab = entry.find('\t');
    // A line without a TAB has no second field and gives an empty folder.
    return tab == std::string::npos ? std::string() : entry.substr(tab + 1);
}

std::string EntryFolder(const std::string& entry,
                        const std::function<bool(const std::string&)>& exists) {
    const auto tab = entry.find('\t');
    if (tab == std::string::npos) return entry;
    const std::string field1 = entry.substr(0, tab);
    // In a CountedEntry line, field 1 is the caption, which is not a folder, so field 2 is chosen.
    // A bare path that itself contains a TAB is kept whole when its first part names an existing
    // folder.
    if (!field1.empty() && exists && exists(field1)) return field1;
    return EntryField2(entry);
}

std::string CountedAudio(int count, const std::string& folder) {
    return "背景mp3音乐数：" + std::to_string(count) + kAudioSeparator + folder;
}

std::string AudioFolder(const std::string& caption) {
    // everything after the first three blanks, so a folder with three blanks in it stays whole
    const auto pos = caption.find(kAudioSeparator);
    // With a caption of the form "背景mp3音乐数：4   D:\music", the text after the first three blanks is
    // returned.
    return pos == std::string::npos ? caption : caption.substr(pos + kAudioSeparator.size());
}

bool AudioHasSecondPiece(const std::string& caption) {
    return caption.find(kAudioSeparator) != std::string::npos;
}

// ---- job options ----------------------------------------------------------------------------

std::optional<std::string> SizeOption(const std::string& sizeText) {
    const auto times = sizeText.find(kTimes);
    if (times == std::string::npos) return std::nullopt;
    const std::string second = sizeText.substr(times + kTimes.size());
    // A second "×" makes the text ambiguous, so "1×2×3" gives no option.
    if (second.find(kTimes) != std::string::npos) return std::nullopt;
    const auto w = sizeNumber(sizeText.substr(0, times));
    const auto h = sizeNumber(second);
    if (!w || !h) return std::nullopt;
    // For "1280×720" the result is " -s 1280:720 "; the blanks around it let the result be joined
    // straight into a command.
    return " -s " + std::to_string(*w) + ":" + std::to_string(*h) + " ";
}

std::string RateOption(const std::string& fpsText) {
    return " -r " + fpsText + " ";
}

std::string BitRateOption(const std::string& bitsText) {
    return " " + bitsText + "k ";
}

std::string MuteOption(bool mute) {
    return mute ? " -an " : " ";
}

std::string ConfirmText(int maxVideos) {
    return "本次操作最多可生成" + std::to_string(maxVideos) +
           "个视频，请在合并过程中，不断补充每个视频素材来源文件夹中的新视频，" + kCrLf +
           "否则某个文件夹中的视频数量为零时将自动终止或者等待新视频的补充！" + kCrLf +
           "继续执行？";
}

std::string RunDateText(int year, int month, int day) {
    return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
}

// ---- command texts --------------------------------------------------------------------------

EncoderPieces PiecesOf(Encoder enc) {
    switch (enc) {
        case Encoder::Intel:
            // Each pair holds the decoder option placed before the first input and the encoder
            // option placed before the output; the exact blanks are kept as they are in the
            // finished commands.
            return {"-c:v h264_qsv  -noautorotate  ", "  -c:v h264_qsv "};
        case Encoder::Nvidia:
            return {" -c:v h264_cuvid   -noautorotate ", " -c:v h264_nvenc "};
        case Encoder::Software:
            break;
    }
    // The software form gets two empty views, so callers can join the pieces in unconditionally.
    return {};
}

std::string_view AcceleratorEntry(Encoder enc) {
    switch (enc) {
        case Encoder::Intel:
            return "Intel显卡硬件加速";
        case Encoder::Nvidia:
            return "NVIDIA显卡硬件加速";
        case Encoder::Software:
            break;
    }
    return {};
}

Encoder EncoderFor(bool hardware, const std::string& accelText) {
    if (!hardware) return Encoder::Software;
    // The text is compared with the same entry that AcceleratorEntry gives, so the list entry and
    // this test cannot drift apart.
    return accelText == AcceleratorEntry(Encoder::Intel) ? Encoder::Intel : Encoder::Nvidia;
}

Turn TurnFor(const std::string& widthText, const std::string& heightText, bool rotateClockwise) {
    // The comparison is negated, so equal sizes, and two texts that both read as 0, give no turn.
    if (!(MediaReport::LeadingNumber(widthText) > MediaReport::LeadingNumber(heightText)))
        return Turn::None;
    return rotateClockwise ? Turn::Clockwise : Turn::CounterClockwise;
}

Turn TurnForClip(Encoder enc, const std::string& widthText, const std::string& heightText,
                 int rotation, bool rotateClockwise) {
    // Display rotations of 90 and 270 both leave 90 here. Only the software form swaps, because
    // only it decodes with automatic rotation.
    const bool sideways = rotation % 180 == 90;
    if (enc == Encoder::Software && sideways)
        return TurnFor(heightText, widthText, rotateClockwise);
    return TurnFor(widthText, heightText, rotateClockwise);
}

// ---- the form of a clip --------------------------------------------------------------------

namespace {

bool hdrTransfer(const std::string& transfer) {
    return transfer == "PQ" || transfer == "HLG";
}

bool wideGamut(const std::string& primaries) {
    return primaries == "BT.2020";
}

// The clip's colours in the scaler's names; what the library does not name is taken as the
// standard that goes with the rest.
void scalerNames(const MediaReport::Picture& p, ClipForm& form) {
    const bool hdr = hdrTransfer(p.transfer) || wideGamut(p.primaries);
    // Any transfer other than PQ or HLG is named "709", including an HDR clip whose only HDR trait
    // is BT.2020 primaries.
    form.transfer = p.transfer == "PQ" ? "smpte2084" : p.transfer == "HLG" ? "arib-std-b67" : "709";
    form.primaries = wideGamut(p.primaries) || (hdr && p.primaries.empty()) ? "2020" : "709";
    // The constant-luminance test comes first, because "BT.2020 constant..." also starts with
    // "BT.2020".
    if (p.matrix.rfind("BT.2020 constant", 0) == 0) {
        form.matrix = "2020_cl";
    } else if (p.matrix.rfind("BT.2020", 0) == 0 || (hdr && p.matrix.empty())) {
        form.matrix = "2020_ncl";
    } else if (p.matrix.rfind("BT.601", 0) == 0 || p.matrix.rfind("BT.470", 0) == 0) {
        form.matrix = "470bg";
    } else {
        form.matrix = "709";
    }
}

// "W:H" of the size option " -s W:H ", swapped for a clip that is turned afterwards.
std::string sizeBeforeTurn(const JobOptions& job, Turn turn) {
    std::string size = text::trimBlanks(job.SizeOption);
    // " -s 1280:720 " is reduced to "1280:720".
    if (size.rfind("-s ", 0) == 0) size = text::trimBlanks(size.substr(3));
    const auto colon = size.find(':');
    if (turn == Turn::None || colon == std::string::npos) return size;
    // The turn comes after the scale in the chain, so a clip that is turned is scaled to
    // "720:1280" and comes out 1280:720 after transpose.
    return size.substr(colon + 1) + ":" + size.substr(0, colon);
}

std::string rateOf(const JobOptions& job) {
    std::string rate = text::trimBlanks(job.RateOption);
    if (rate.rfind("-r ", 0) == 0) rate = text::trimBlanks(rate.substr(3));
    return rate;
}

}  // namespace

ClipForm FormOf(const MediaReport::Picture& picture, bool mute, bool softwareOnly) {
    ClipForm form;
    // HDR is tested before bit depth, so a 10-bit HLG clip is tone mapped rather than only reduced
    // to 8 bits.
    if (hdrTransfer(picture.transfer) || wideGamut(picture.primaries)) {
        form.conversion = Conversion::ToneMap;
        scalerNames(picture, form);
    } else if (picture.bitDepth > 8 || (!picture.chroma.empty() && picture.chroma != "4:2:0")) {
        // A clip whose chroma is not reported is treated as 4:2:0; only a known other subsampling,
        // or more than 8 bits, asks for conversion.
        form.conversion = Conversion::EightBit;
    }
    // Any conversion forces the software decoder, so the filter chain gets its frames from the
    // transcoder's own decoder.
    if (softwareOnly || form.conversion != Conversion::None) {
        form.decoder = Decoder::Software;
    } else if (picture.format == "AVC") {
        form.decoder = Decoder::H264;
    } else if (picture.format == "HEVC") {
        form.decoder = Decoder::Hevc;
    } else {
        form.decoder = Decoder::Software;
    }
    // mute wins over the clip's own sound; a clip without sound under a kept-sound job gets
    // generated silence.
    form.sound = mute ? Sound::Muted : picture.sound ? Sound::Kept : Sound::Silence;
    return form;
}

std::string DecoderPiece(Encoder enc, Decoder decoder) {
    std::string piece(PiecesOf(enc).decoder);
    if (decoder == Decoder::Software) return {};
    if (decoder == Decoder::Hevc) {
        const auto at = piece.find("h264_");
        // Four characters are replaced, "h264" becoming "hevc", so "h264_qsv" turns into
        // "hevc_qsv" and "h264_cuvid" into "hevc_cuvid". The software encoder's empty piece stays
        // empty.
        if (at != std::string::npos) piece.replace(at, 4, "hevc");
    }
    return piece;
}

std::string ConversionChain(const ClipForm& form, Turn turn, const JobOptions& job) {
    if (form.conversion == Conversion::None) return {};
    const std::string scale = "scale=" + sizeBeforeTurn(job, turn);
    std::string chain;
    if (form.conversion == Conversion::EightBit) {
        chain = scale + ",format=yuv420p";
    } else {
        // The rate is set first and the picture is scaled next, so the 32-bit float tone mapping
        // runs on fewer and smaller frames. The picture is taken to linear light at 100 nits,
        // mapped with mobius, and returned to BT.709 limited range.
        chain = "fps=" + rateOf(job) + "," + scale + ",zscale=tin=" + form.transfer +
                ":pin=" + form.primaries + ":min=" + form.matrix +
                ":t=linear:npl=100,format=gbrpf32le,tonemap=tonemap=mobius:desat=0,"
                "zscale=p=bt709:t=bt709:m=bt709:r=tv,format=yuv420p";
    }
    // The transpose closes the chain, after the size swap made in sizeBeforeTurn.
    if (turn == Turn::Clockwise) chain += ",transpose=1";
    if (turn == Turn::CounterClockwise) chain += ",transpose=2";
    return chain;
}

std::string ClipCommand(Encoder enc, Turn turn, const std::string& clipPath, const JobOptions& job,
                        const std::string& programFolder, int folderIndex, char sep,
                        const ClipForm& form) {
    std::string vf;
    switch (turn) {
        case Turn::Clockwise:
            // Each vf text starts with the quote that closes the input path; the blank counts
            // differ per turn and are kept as they stand.
            vf = "\" -vf \"transpose=1\"  ";
            break;
        case Turn::CounterClockwise:
            vf = "\"   -vf \"transpose=2\"   ";
            break;
        case Turn::None:
            vf = "\"  ";
            break;
    }
    if (form.conversion != Conversion::None)
        vf = "\" -vf \"" + ConversionChain(form, turn, job) + "\"  ";
    // silence comes from a second input, in the place of sound the clip lacks or whose sound
    // cannot be decoded
    if (form.sound == Sound::Silence)
        vf = "\" -f lavfi -i anullsrc=r=44100:cl=stereo -map 0:V:0 -map 1:a:0 " + vf.substr(1);
    std::string sound;
    // Kept sound is padded with apad and cut by -shortest, so every clip's sound lasts exactly as
    // long as its picture and all clips share AAC 44.1 kHz stereo.
    if (form.sound == Sound::Kept) sound = "-af apad -shortest -c:a aac -ar 44100 -ac 2 ";
    if (form.sound == Sound::Silence) sound = "-shortest -c:a aac -ar 44100 -ac 2 ";

    const std::string prefix = DecoderPiece(enc, form.decoder);
    const std::string encoder(PiecesOf(enc).encoder);
    std::string quality, target;
    switch (enc) {
        case Encoder::Software:
            // The software form puts "-y" and the output's opening quote in quality, because it
            // has no encoder piece and no target.
            quality = " -q:v 0 -y \"";
            break;
        case Encoder::Intel:
            quality = turn == Turn::Clockwise ? " -q:v 0 " : " -q:v 0  ";
            target = turn == Turn::CounterClockwise ? "  -y \"" : " -y \"";
            break;
        case Encoder::Nvidia:
            quality = " -q:v 0  ";
            target = turn == Turn::CounterClockwise ? "  -y \"" : " -y \"";
            break;
    }
    return prefix + "-i \"" + clipPath + vf + job.SizeOption + "   " + job.RateOption + "  -b:v " +
           job.BitRateOption + " " + job.MuteOption + sound + quality + encoder + target +
           workFile(programFolder, sep, std::to_string(folderIndex) + ".mp4") + "\"";
}

std::string JoinListLine(const std::string& path) {
    std::string quoted;
    for (char c : path) {
        if (c == '\'') {
            // Inside single quotes an apostrophe is closed, escaped and reopened, so "O'Brien" is
            // written as 'O'\''Brien'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return "file '" + quoted + "'" + kCrLf;
}

std::string MusicJoinList(const std::string& musicSource, int repeats) {
    std::string out;
    const std::string line = JoinListLine(musicSource);
    // The line is built once and repeated; zero or a negative repeats value gives an empty list.
    for (int i = 0; i < repeats; ++i) out += line;
    return out;
}

std::string ClipJoinList(const std::string& programFolder, int clipCount, char sep) {
    std::string out;
    for (int i = 0; i < clipCount; ++i) {
        out += JoinListLine(workFile(programFolder, sep, std::to_string(i) + ".mp4"));
    }
    return out;
}

int MusicRepeats(double target, double musicDuration) {
    // no usable divisor: 0 copies, so no track is made and the pass is skipped
    if (!(musicDuration > 0) || !std::isfinite(target) || !std::isfinite(musicDuration)) return 0;
    // Adding 0.5 before rounding makes the copies cover the target in most cases: a target of 100
    // s with 30 s of music gives 3.83, so 4 copies, and 60 s with 40 s gives 2.0, so 2.
    const double v = RoundHalfEven(target / musicDuration + 0.5, 0);
    return v < 0 ? 0 : clampToInt(v);
}

std::string MusicLength(const std::string& tlengText, double clipsDuration) {
    // A TLeng text whose leading number is 0, or that does not start with a number, falls back to
    // the clips' own duration.
    if (MediaReport::LeadingNumber(tlengText) != 0) return tlengText;
    return PlainNumber(clipsDuration);
}

std::string MusicCutCommand(const std::string& length, const std::string& source,
                            const std::string& programFolder, char sep) {
    return "-ss 0 -t " + length + " -i \"" + source + "\" -y -acodec copy -q:a 0 \"" +
           workFile(programFolder, sep, "a.mp3") + "\"";
}

std::string MusicJoinCommand(const std::string& programFolder, char sep) {
    return "-safe 0 -f concat -i \"" + workFile(programFolder, sep, "List.txt") +
           "\"  -y -acodec copy -q:a 0 \"" + workFile(programFolder, sep, "M.mp3") + "\"";
}

std::string MusicCutJoinedCommand(const std::string& length, const std::string& programFolder,
                                  char sep) {
    return "-ss 0 -t " + length + " -i \"" + workFile(programFolder, sep, "M.mp3") +
           "\" -y -acodec copy -q:a 0 \"" + workFile(programFolder, sep, "a.mp3") + "\"";
}

std::string MusicReencoded(const std::string& copyingCommand) {
    static const std::string copy = "-acodec copy", encode = "-acodec libmp3lame";
    std::string command = copyingCommand;
    const auto at = command.find(copy);
    // Only the first "-acodec copy" is replaced; the music commands above each contain exactly
    // one.
    if (at != std::string::npos) command.replace(at, copy.size(), encode);
    return command;
}

double SpeedFactor(double target, double joined) {
    if (joined == 0 || !std::isfinite(joined) || !std::isfinite(target)) return 0;
    const double r = target / joined;
    // The ratio is checked again, because a tiny joined value can overflow the division to
    // infinity. For example, 60 / 75 gives 0.8.
    return std::isfinite(r) ? RoundHalfEven(r, 3) : 0;
}

namespace {

// The setpts stages of a factor already rounded to 3 decimals: a stage stays within 0.25 .. 4;
// larger changes take up to three stages, whose remainder is rounded to 2 decimals.
std::vector<double> speedStages(double r) {
    auto fmt = [](double x) { return RoundHalfEven(x, 2); };
    if (r <= 0.25) {
        const double s = fmt(r / 0.25);
        // r = 0.1 gives s = 0.4, so {0.25, 0.4}. r = 0.05 gives s = 0.2, below 0.25, so {0.25,
        // 0.25, 0.8}.
        if (s >= 0.25) return {0.25, s};
        return {0.25, 0.25, fmt(s / 0.25)};
    }
    if (r <= 4) return {r};
    const double s = fmt(r / 4);
    // r = 10 gives {4, 2.5}; r = 20 gives s = 5, so {4, 4, 1.25}.
    if (s <= 4) return {4, s};
    return {4, 4, fmt(s / 4)};
}

}  // namespace

std::string SpeedChain(double r) {
    const std::vector<double> stages = speedStages(r);
    std::string chain;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const double s = stages[i];
        const bool last = i + 1 == stages.size();
        // the single stage of 0.25 .. 4 is written as the factor is; a remainder with three
        // decimals; the fixed stages plainly
        std::string written;
        if (stages.size() == 1)
            written = r < 1 ? Format3(s) : PlainNumber(s);
        else
            written = last ? Format3(s) : PlainNumber(s);
        chain += (i ? ",setpts=" : "setpts=") + written + "*PTS";
    }
    return chain;
}

std::string TempoChain(double r) {
    double product = 1;
    // The product of the rounded stages is used rather than r itself, so the sound follows the
    // speed that the picture's chain actually applies.
    for (double s : speedStages(r)) product *= s;
    if (!(product > 0) || product == 1) return {};
    double tempo = 1 / product;
    std::string chain;
    const auto stage = [&chain](const std::string& value) {
        chain += (chain.empty() ? "atempo=" : ",atempo=") + value;
    };
    for (; tempo > 2; tempo /= 2) stage("2");
    // For r = 10 the tempo is 0.1: three stages of 0.5 bring it to 0.8, giving
    // "atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.8". Only one of these two loops can run.
    for (; tempo < 0.5; tempo /= 0.5) stage("0.5");
    stage(PlainNumber(RoundHalfEven(tempo, 6)));
    return chain;
}

std::string SoundSpeedFilter(bool hasTarget, double r) {
    if (!hasTarget || !(r > 0)) return {};
    const std::string chain = TempoChain(r);
    // the tempo change loses a little of the sound's end: padded, and cut with the picture
    return chain.empty() ? std::string() : "-filter:a \"" + chain + ",apad\" -shortest ";
}

std::string SpeedFilter(bool hasTarget, double r) {
    if (!hasTarget) return " ";
    // The two blank texts differ in width only; either way no filter is added.
    if (!(r > 0)) return "  ";
    return " -filter:v \"" + SpeedChain(r) + "\" ";
}

std::string FinalCommand(bool music, Encoder enc, const std::string& musicTrack,
                         const std::string& programFolder, const std::string& speedFilter,
                         const std::string& rateOption, const std::string& bitRateOption,
                         const std::string& outputFile, char sep) {
    const std::string list =
        "-safe 0 -f concat -i \"" + workFile(programFolder, sep, "List.txt") + "\" ";
    // With music, the track is input 0 and the join list input 1, so the music comes before the
    // list in every music form.
    const std::string musicInput = "-i \"" + musicTrack + "\" ";
    const std::string output = " -y \"" + outputFile + "\"";
    const std::string intelIn(PiecesOf(Encoder::Intel).decoder);
    const std::string intelOut(PiecesOf(Encoder::Intel).encoder);
    const std::string nvIn(PiecesOf(Encoder::Nvidia).decoder);
    const std::string nvOut(PiecesOf(Encoder::Nvidia).encoder);
    const std::string rateBits = rateOption + "  -b:v " + bitRateOption;
    // Music on or off, times the three encoders, gives the six forms; the blanks between options
    // differ per form and are kept exactly.
    if (music) {
        switch (enc) {
            case Encoder::Intel:
                return intelIn + musicInput + list + speedFilter + " -y -q:v 0 -crf 32 " +
                       rateBits + " " + intelOut + output;
            case Encoder::Nvidia:
                return nvIn + musicInput + list + speedFilter + " -y -q:v 0   -crf 32 " + rateBits +
                       " " + nvOut + output;
            case Encoder::Software:
                return musicInput + list + speedFilter + "  -y -q:v 0   -crf 32 " + rateBits +
                       output;
        }
    }
    switch (enc) {
        case Encoder::Intel:
            return intelIn + "  " + list + speedFilter + " -y -q:v 0   -crf 32 " + rateBits + " " +
                   intelOut + output;
        case Encoder::Nvidia:
            return nvIn + list + speedFilter + " -y -q:v 0   -crf 32 " + rateBits + "  " + nvOut +
                   output;
        case Encoder::Software:
            break;
    }
    return list + speedFilter + " -y -q:v 0   -crf 32 " + rateBits + output;
}

std::string OutputFile(const std::string& outputFolder, int madeCount, char sep) {
    // A madeCount of 7 gives "<folder><sep>000007.mp4".
    return outputFolder + sep + Format6(madeCount) + ".mp4";
}

std::string PartialOutputFile(const std::string& outputFolder, int number, char sep) {
    return outputFolder + sep + Format6(number) + ".partial.mp4";
}

bool IsLeftoverOutputName(const std::string& name) {
    const auto digitsFrom = [&name](size_t at) {
        size_t end = at;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        // The function returns the index just after a run of six or more digits, or npos; longer
        // runs count, to match Format6 of numbers above 999999.
        return end - at >= 6 ? end : std::string::npos;
    };
    if (const size_t end = digitsFrom(0); end != std::string::npos)
        return name.substr(end) == ".partial.mp4";
    if (name.empty() || name[0] != '.') return false;
    const size_t end = digitsFrom(1);
    // compare stops at the string's end, so a name that ends right after the digits fails rather
    // than reading past them.
    if (end == std::string::npos || name.compare(end, 5, ".mp4.") != 0) return false;
    const std::string rest = name.substr(end + 5);
    // ".000012.mp4.a1B2c3" matches; exactly six ASCII letters or digits must follow the ".mp4.".
    return rest.size() == 6 && std::all_of(rest.begin(), rest.end(),
                                           [](unsigned char c) { return std::isalnum(c) != 0; });
}

int PickIndex(float r, int count) {
    if (count <= 0) return 0;
    // r = 0.5 with 5 entries gives 2.5, which rounds to 2; r = 1 gives 5, which is capped to 4,
    // and a negative r gives 0.
    const double v = RoundHalfEven(static_cast<double>(r) * count, 0);
    if (!(v > 0)) return 0;
    if (v >= count - 1) return count - 1;
    return static_cast<int>(v);
}

std::string ProbeCommand(Encoder enc, const std::string& programFolder, char sep) {
    // The probe's usual output comes from ProgramFolder; the other overload lets concurrent probes
    // write separate files.
    return ProbeCommand(enc, programFolder, sep, ProgramFolder(programFolder, sep).probeOutput());
}

std::string ProbeCommand(Encoder enc, const std::string& programFolder, char sep,
                         const std::string& outputFile) {
    const ProgramFolder folder(programFolder, sep);
    const EncoderPieces pieces = PiecesOf(enc);
    // The probe uses the same decoder and encoder pieces as a real clip, turned and sized to fixed
    // values, so it exercises the path that ClipCommand takes.
    return std::string(pieces.decoder) + " -i \"" + folder.probeInput() +
           "\" -vf \"transpose=1\" -s 720:1280 -r 25 -b:v 10000k -an -q:v 0 " +
           std::string(pieces.encoder) + " -y \"" + outputFile + "\"";
}

std::string CompressorParams(const std::string& programFolder, char sep) {
    const ProgramFolder folder(programFolder, sep);
    // The fields are joined by TABs in a fixed order: the program folder, the transcoder name, the
    // compression list, then three fixed numbers.
    return programFolder + "\t" + std::string(ProgramFolder::kTranscoder) + "\t" +
           folder.compressionList() + "\t32\t25\t10000";
}

}  // namespace MergeTexts
