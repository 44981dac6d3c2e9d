/*
 * Makes the FFREPORT value for the transcoder and reads its report back: Setting escapes the path,
 * Tail walks a text backwards line by line, and FileTail and LogDetail add the file read and the
 * heading.
 */
#include "media/ToolReport.h"

#include <algorithm>

#include "platform/Platform.h"

namespace ToolReport {

// "C:\a%b" becomes "C\:\\a%%b", so the setting is "file=C\:\\a%%b:level=32".
std::string Setting(const std::string& path, int level) {
    std::string escaped;
    for (const char c : path) {
        if (c == '%')
            escaped += "%%";
        else if (c == '\\' || c == '\'' || c == ':')
            escaped += std::string("\\") + c;
        else
            escaped += c;
    }
    return "file=" + escaped + ":level=" + std::to_string(level);
}

std::vector<std::string> Tail(const std::string& text, int count) {
    std::vector<std::string> lines;
    std::size_t end = text.size();
    // end is one past the current line; CRLF yields an empty piece that the blank test drops.
    // "a\r\nb\n" with count 2 gives "a", "b". Zero or negative count gives nothing.
    while (end > 0 && int(lines.size()) < count) {
        const std::size_t cut = text.find_last_of("\r\n", end - 1);
        const std::size_t begin = cut == std::string::npos ? 0 : cut + 1;
        std::string line = text.substr(begin, end - begin);
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(std::move(line));
        if (cut == std::string::npos) break;
        end = cut;
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> FileTail(const std::string& path, int count) {
    const auto text = platform::readFile(path);
    return text ? Tail(*text, count) : std::vector<std::string>{};
}

std::vector<std::string> LogDetail(const std::string& path) {
    std::vector<std::string> lines = FileTail(path, kLogLines);
    // No heading without lines, so a missing or blank report adds nothing to the log.
    if (!lines.empty()) lines.insert(lines.begin(), "转码程序的报告（最后几行）：");
    return lines;
}

}  // namespace ToolReport
