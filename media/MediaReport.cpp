/*
 * Reads facts out of the media library's text reports: play length, frame size, rotation and the
 * first video stream's picture properties. DurationFromCompleteReport first takes the value after
 * the ninth "Duration" in the report and converts it with SecondsFromTimeText. If that fails, it
 * falls back to SectionDuration, which scans line by line for an hh:mm:ss value. LeadingNumber is
 * the lenient number reader behind sizes, rotation, bit depth and seconds. The functions only
 * search text and keep no state.
 */
#include "media/MediaReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace MediaReport {

namespace {

constexpr std::string_view kDuration = "Duration";

// Drops n characters (not bytes) from the front of a UTF-8 text.
std::string dropChars(const std::string& text, size_t n) {
    size_t i = 0;
    while (n > 0 && i < text.size()) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        --n;
    }
    return text.substr(i);
}

// 1-based position of the first hit at or after 1-based position start; 0 when none.
size_t findFrom(const std::string& text, std::string_view what, size_t start) {
    // Start 0 is read as 1, and a start past the end gives 0. Example: "Duration" in "xDuration"
    // from 1 gives 2.
    if (start < 1) start = 1;
    if (start - 1 > text.size()) return 0;
    const auto hit = text.find(what, start - 1);
    return hit == std::string::npos ? 0 : hit + 1;
}

// A whole-text number (blanks around it allowed): "05", "1.5", "-2". nullopt otherwise.
std::optional<double> wholeNumber(const std::string& text) {
    const std::string t = text::trimBlanks(text);
    if (t.empty()) return std::nullopt;
    // Only an optional sign, digits and one point pass: "1e3", "1.2.3", "." and "+" give nullopt.
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (size_t k = i; k < t.size(); ++k) {
        if (t[k] >= '0' && t[k] <= '9') {
            ++digits;
        } else if (t[k] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    double value = 0;
    // A leading '+' is stepped over because from_chars does not accept it; a '-' is passed on.
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    std::from_chars(begin, t.data() + t.size(), value);
    return value;
}

// "hh:mm:ss" or "hh:mm:ss.fff" exactly, digits only.
bool isClockValue(const std::string& value) {
    // Any number of digits per field: "1:2:3" and "01:02:03.500" pass, while "1:2:3.", "1:2:.5",
    // "1:2.5:3" and "-1:2:3" fail.
    const auto fields = text::splitAt(value, ':');
    if (fields.size() != 3) return false;
    for (size_t f = 0; f < 3; ++f) {
        const std::string& s = fields[f];
        if (s.empty()) return false;
        bool point = false;
        for (size_t k = 0; k < s.size(); ++k) {
            if (s[k] >= '0' && s[k] <= '9') continue;
            if (f == 2 && s[k] == '.' && !point && k > 0 && k + 1 < s.size()) {
                point = true;
                continue;
            }
            return false;
        }
    }
    return true;
}

std::string formatNumber(double value) {
    char buf[64];
    // Shortest form that reads back to the same value: 1920.0 gives "1920" and 0.5 gives "0.5".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

// The number a width or height text stands for: blanks removed, the colon dropped, the leading
// number written as plain digits.
std::string sizeText(const std::string& raw) {
    std::string packed;
    for (char c : raw)
        if (c != ' ') packed.push_back(c);
    // After spaces are removed, the first character is the colon in front of the value. From
    // "Width    : 1 920 pixels" the caller passes "    : 1 920 ", which becomes ": 1920", then
    // "1920".
    return formatNumber(LeadingNumber(dropChars(packed, 1)));
}

}  // namespace

// Reads the number at the start of the text; blanks and tabs before and between digits are
// skipped, and reading stops at the first other character. "1 920 pixels" gives 1920, "-2.5x"
// gives -2.5, ".5" gives 0.5 and "1e3" gives 1000.
double LeadingNumber(const std::string& text) {
    // The digits read so far with blanks left out, so "1 920" reads as 1920.
    std::string number;
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    const auto readDigits = [&] {
        bool any = false;
        for (skipBlanks(); i < text.size(); skipBlanks()) {
            if (text[i] < '0' || text[i] > '9') break;
            number.push_back(text[i++]);
            any = true;
        }
        return any;
    };
    skipBlanks();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') number.push_back('-');
        ++i;
    }
    bool any = readDigits();
    if (i < text.size() && text[i] == '.') {
        number.push_back('.');
        ++i;
        any = readDigits() || any;
    }
    // A sign or point without any digit, as in "-." or "abc", reads as 0.
    if (!any) return 0;
    // an exponent counts only when digits follow it
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const std::string mantissa = number;
        const size_t at = i++;
        number.push_back('e');
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
        // Without exponent digits, the mantissa and position are restored, so "2e x" reads as 2.
        if (!readDigits()) {
            number = mantissa;
            i = at;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // A value too large for a double, such as "1e999", makes from_chars report an error and reads
    // as 0.
    return error == std::errc() && std::isfinite(value) ? value : 0;
}

// Gives the trimmed text after the next colon past the ninth "Duration", up to the following CR;
// nullopt when the report has no "Duration" at all.
std::optional<std::string> NinthDurationText(const std::string& report) {
    size_t p = findFrom(report, kDuration, 1);
    if (p == 0) return std::nullopt;
    // Each search starts at the previous hit's 1-based position plus 7, which is that hit's last
    // letter, so no hit is counted twice.
    for (int i = 0; i < 8; ++i) p = findFrom(report, kDuration, p + 7);
    // p is the ninth hit, or 0 when the last search found nothing; the text starts just past it.
    // p counts bytes (the search's), so bytes are dropped: a character count would cut further
    // by every multi-byte character before the hit (a Chinese path in "Complete name").
    std::string s = text::trimBlanks(report.substr(std::min(report.size(), p + 7)));
    s = dropChars(s, 2);
    const auto colon = s.find(':');
    if (colon != std::string::npos) s = s.substr(colon + 1);
    const auto cr = s.find('\r');
    // Without a CR after the value, as in a report with LF-only lines, nullopt sends
    // DurationFromCompleteReport to SectionDuration.
    if (cr == std::string::npos) return std::nullopt;
    return text::trimBlanks(s.substr(0, cr));
}

// Needs at least three colon fields, and hours and minutes must be plain numbers. The seconds
// field is read by LeadingNumber, so "00:01:30.500" gives 90.5 and "0:75:0" gives 4500; "1:2"
// gives nullopt.
std::optional<double> SecondsFromTimeText(const std::string& text) {
    const auto fields = text::splitAt(text, ':');
    if (fields.size() < 3) return std::nullopt;
    const auto hours = wholeNumber(fields[0]);
    const auto minutes = wholeNumber(fields[1]);
    if (!hours || !minutes) return std::nullopt;
    return LeadingNumber(fields[2]) + *minutes * 60 + *hours * 3600;
}

// The first section's hh:mm:ss Duration wins; otherwise the first such value in any later section
// is used. For "General\nDuration : 00:00:10.000\nVideo\nDuration : 00:00:09.960" it gives 10.
std::optional<double> SectionDuration(const std::string& report) {
    bool inFirstSection = true, sawParameter = false;
    std::optional<double> elsewhere;
    size_t start = 0;
    // The <= also reads the text after the last newline as a line, an empty one when the report
    // ends with a newline.
    while (start <= report.size()) {
        auto end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            // A section heading ends the first section once it has had parameters.
            if (!text::trimBlanks(line).empty() && sawParameter) inFirstSection = false;
            continue;
        }
        sawParameter = true;
        if (text::trimBlanks(line.substr(0, colon)) != kDuration) continue;
        const std::string value = text::trimBlanks(line.substr(colon + 1));
        // Only clock-form values count; any other form of Duration value is passed over.
        if (!isClockValue(value)) continue;
        const auto seconds = SecondsFromTimeText(value);
        if (!seconds) continue;
        if (inFirstSection) return seconds;
        if (!elsewhere) elsewhere = seconds;
    }
    return elsewhere;
}

std::optional<double> DurationFromCompleteReport(const std::string& report) {
    // The ninth-Duration value is tried first; a missing one, or text SecondsFromTimeText rejects,
    // leads to the section scan.
    if (const auto text = NinthDurationText(report)) {
        if (const auto seconds = SecondsFromTimeText(*text)) return seconds;
    }
    return SectionDuration(report);
}

// Uses the first "Width" and the next "pixels" after it, then the first "Height" and its "pixels".
// width is written before Height is looked for, so a false return can still leave width changed.
bool VideoSizeFromReport(const std::string& report, std::string& width, std::string& height) {
    const auto w = report.find("Width");
    if (w == std::string::npos) return false;
    const auto x = report.find("pixels", w + 5);
    if (x == std::string::npos) return false;
    width = sizeText(report.substr(w + 5, x - (w + 5)));

    const auto h = report.find("Height");
    if (h == std::string::npos) return false;
    const auto y = report.find("pixels", h);
    if (y == std::string::npos) return false;
    height = sizeText(report.substr(h + 6, y - (h + 6)));
    return true;
}

// Uses the first "Rotation" at a line start with a colon before the line ends. The rest of the
// line is read by LeadingNumber, rounded and brought into 0..359: "-90" gives 270, "450" gives 90
// and "90.4" gives 90. With no such line the result is 0.
int RotationFromReport(const std::string& report) {
    // Only the video section's line: the label at the start of a line.
    size_t at = 0;
    while ((at = report.find("Rotation", at)) != std::string::npos) {
        const bool lineStart = at == 0 || report[at - 1] == '\n' || report[at - 1] == '\r';
        const auto colon = report.find(':', at);
        const auto end = report.find_first_of("\r\n", at);
        if (lineStart && colon != std::string::npos && (end == std::string::npos || colon < end)) {
            // On the report's last line end is npos, and substr then takes the rest of the text.
            const double degrees = LeadingNumber(report.substr(colon + 1, end - colon - 1));
            const long whole = std::lround(degrees);
            return static_cast<int>(((whole % 360) + 360) % 360);
        }
        at += 8;
    }
    return 0;
}

// Lines without " : " are headings. Any Audio heading sets sound, while only the first Video
// section fills the other fields; a later "Video #2" section is ignored, and a label repeated
// within the first section keeps its last value.
Picture PictureFromReport(const std::string& report) {
    Picture picture;
    enum class Section { Other, FirstVideo, LaterVideo } section = Section::Other;
    bool sawVideo = false;
    for (std::string line : text::splitAt(report, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) {
            // a heading: "Video", "Video #2", "Audio", "Audio #1", ...
            const std::string heading = text::trimBlanks(line);
            if (heading.empty()) continue;
            const bool video = heading == "Video" || heading.rfind("Video #", 0) == 0;
            if (heading == "Audio" || heading.rfind("Audio #", 0) == 0) picture.sound = true;
            section =
                video ? (sawVideo ? Section::LaterVideo : Section::FirstVideo) : Section::Other;
            sawVideo = sawVideo || video;
            continue;
        }
        if (section != Section::FirstVideo) continue;
        const std::string label = text::trimBlanks(line.substr(0, colon));
        const std::string value = text::trimBlanks(line.substr(colon + 3));
        if (label == "Format") {
            picture.format = value;
        } else if (label == "Bit depth") {
            // A value such as "10 bits" gives 10.
            picture.bitDepth = static_cast<int>(LeadingNumber(value));
        } else if (label == "Chroma subsampling") {
            picture.chroma = value;
        } else if (label == "Transfer characteristics") {
            picture.transfer = value;
        } else if (label == "Color primaries") {
            picture.primaries = value;
        } else if (label == "Matrix coefficients") {
            picture.matrix = value;
        } else if (label == "HDR format") {
            picture.hdrFormat = value;
        }
    }
    return picture;
}

}  // namespace MediaReport
