/*
 * Works through a list of video paths in the background, re-encoding each in place with a copy of
 * a transcoder. runProgram takes a one-instance lock, splits the TAB-separated command line into
 * Fields and hands them to Compressor::run. run copies the transcoder under a private name, then
 * rereads the list through nextLine, which skips paths already in m_done, and passes each new path
 * to compress. compress writes the re-encode to a temporary file and accepts it only when its play
 * length matches the original's. It then copies it over the original and records the outcome in
 * the run log; the list and the copy are deleted once nothing is left.
 */
#include "compressor/Compressor.h"

#include <QFileInfo>
#include <QLockFile>
#include <QString>
#include <cmath>
#include <cstdlib>

#include "media/General.h"
#include "media/ProgramFolder.h"
#include "media/ToolReport.h"
#include "media/ToolRun.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "shell/InstanceLock.h"

namespace compressor {

namespace {

// Seconds by which a result's play length may differ from the original's: 60.0 s against 60.8 s
// passes, while 60.0 s against 61.5 s fails.
constexpr double kDurationTolerance = 1.0;

// The run log's line for a video's outcome.
std::string outcomeText(const std::string& video, Outcome outcome) {
    // Each outcome becomes one run-log line that names the video; Replaced is the only success
    // text.
    switch (outcome) {
        case Outcome::Replaced:
            return "后台压缩完成：" + video;
        case Outcome::NotAVideo:
            return "后台压缩跳过：" + video + "（读不出播放时长，保持原样）";
        case Outcome::SameAsTemp:
            return "后台压缩跳过：" + video + "（是压缩程序自己的临时文件，保持原样）";
        case Outcome::BadResult:
            return "后台压缩失败：" + video + "（压缩结果缺失或损坏，原视频保持不变）";
        case Outcome::ReplaceFailed:
            return "后台压缩失败：" + video + "（压缩后的视频无法替换原视频，原视频保持不变）";
    }
    // Reached only by a value outside the listed enumerators, which then logs the bare path.
    return video;
}

// canonicalFilePath is empty for a file that does not exist, so a missing path never matches
// anything, not even another missing one; existing paths also match through symbolic links and
// differing spellings.
bool samePath(const std::string& a, const std::string& b) {
    const QString ca = QFileInfo(QString::fromStdString(a)).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(QString::fromStdString(b)).canonicalFilePath();
}

}  // namespace

// Needs at least four fields, in the order tool folder, transcoder file, list path, rate factor;
// later fields are ignored. "T\tff.exe\tL.txt\t23" gives rate 23, while "T\tff.exe\tL.txt\tfast"
// fails on the rate.
ParsedCommandLine parseCommandLine(const std::string& text) {
    ParsedCommandLine parsed;
    const std::vector<std::string> fields = text::splitAt(text, '\t');
    // Three fields or fewer is an error, and the message reports how many were found.
    if (fields.size() < 4) {
        parsed.error = "the command line has " + std::to_string(fields.size()) +
                       " TAB-separated field(s); tool folder, transcoder, list and rate factor "
                       "are needed";
        return parsed;
    }
    const std::optional<int> rate = text::toInt16(fields[3]);
    if (!rate) {
        parsed.error = "the rate factor \"" + fields[3] + "\" is not a 16-bit number";
        return parsed;
    }
    parsed.fields = Fields{fields[0], fields[1], fields[2], *rate};
    return parsed;
}

// Returns the extension with its dot, taken only from the last path component: "d/clip.mp4" gives
// ".mp4", "d.v/clip" and "clip" give "", and "a.b.mkv" gives ".mkv".
std::string extensionOf(const std::string& path) {
    const size_t nameStart = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return {};
    return path.substr(dot);
}

// The temporary name depends only on the extension, so every video of one extension reuses one
// file in the program's own folder, e.g. "F/Tmp.mp4"; compress checks that a listed video is not
// this file.
std::string tempFilePath(const std::string& ownFolder, const std::string& video) {
    return ownFolder + platform::sepStr() + "Tmp" + extensionOf(video);
}

// For video "a.mp4", rate 23 and temp "F/Tmp.mp4" this gives: -i "a.mp4" -y -q:v 0 -q:a 0 -crf 23
// "F/Tmp.mp4"; -y lets the transcoder overwrite the temporary file.
std::string compressionCommand(const std::string& video, int rate, const std::string& tempFile) {
    return "-i \"" + video + "\" -y -q:v 0 -q:a 0 -crf " + std::to_string(rate) + "  \"" +
           tempFile + "\"";
}

// The copy runs under this prefixed name, and compress waits on processes of that name, so a
// transcoder running under the original name does not hold the wait.
std::string privateToolName(const std::string& toolFile) {
    return "Comp" + toolFile;
}

// Returns the first line that, with CR and surrounding blanks removed, is not empty, not in done
// and for which exists holds. It gives nullopt when no line qualifies. The whole text is read on
// each call, so lines appended later are found in file order.
std::optional<std::string> pickNextLine(const std::string& listText,
                                        const std::set<std::string>& done,
                                        const std::function<bool(const std::string&)>& exists) {
    for (std::string line : text::splitAt(listText, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = text::trimBlanks(line);
        if (line.empty() || done.count(line) || !exists(line)) continue;
        return line;
    }
    return std::nullopt;
}

// Both lengths must be known and positive and differ by at most kDurationTolerance, so a result
// that cannot be read fails.
bool resultAcceptable(std::optional<double> originalSeconds, std::optional<double> resultSeconds) {
    return originalSeconds && resultSeconds && *originalSeconds > 0 && *resultSeconds > 0 &&
           std::fabs(*resultSeconds - *originalSeconds) <= kDurationTolerance;
}

// ---- Compressor ---------------------------------------------------------------------------

Compressor::Compressor(Fields fields, std::string ownFolder, std::ostream& log, Hooks hooks)
    : m_fields(std::move(fields)),
      m_ownFolder(std::move(ownFolder)),
      m_log(log),
      m_runLog(m_ownFolder),
      m_hooks(std::move(hooks)),
      m_toolName(privateToolName(m_fields.toolFile)),
      m_toolCopy(m_fields.toolFolder + platform::sepStr() + m_toolName) {}

// A list that cannot be read or converted counts as empty, so run treats it as finished.
std::optional<std::string> Compressor::nextLine() const {
    const std::optional<std::string> bytes = platform::readFile(m_fields.listPath);
    // the list is written in the text the system's tools read
    const std::optional<std::string> text = bytes ? platform::fromSystemText(*bytes) : std::nullopt;
    if (!text) return std::nullopt;
    return pickNextLine(*text, m_done,
                        [](const std::string& path) { return platform::fileExists(path); });
}

// Replaces any earlier copy at m_toolCopy; on failure the run log notes that the list is left for
// the next start.
bool Compressor::makeToolCopy() {
    std::string source = m_fields.toolFolder + platform::sepStr() + m_fields.toolFile;
    // The named transcoder is Stitchwell's running copy, which its run removes when it ends: a
    // compression started in that moment copies the shipped form beside it instead.
    const std::string shipped = ProgramFolder(m_fields.toolFolder).shippedTranscoder();
    // Falls back to the shipped transcoder only when the named one is missing and the shipped one
    // exists.
    if (!platform::fileExists(source) && platform::fileExists(shipped)) {
        m_log << "Pressling: the transcoder " << source << " does not exist; " << shipped
              << " is copied instead\n";
        source = shipped;
    }
    if (!platform::fileExists(source)) {
        m_log << "Pressling: the transcoder " << source << " does not exist\n";
        m_runLog.write("后台压缩无法进行：找不到转码程序" + source + "，压缩列表" +
                       m_fields.listPath + "留待下次");
        return false;
    }
    if (!platform::copyFileReplace(source, m_toolCopy)) {
        m_log << "Pressling: cannot copy the transcoder to " << m_toolCopy << "\n";
        m_runLog.write("后台压缩无法进行：转码程序无法复制到" + m_toolCopy + "，压缩列表" +
                       m_fields.listPath + "留待下次");
        return false;
    }
    return true;
}

int Compressor::run() {
    // With no list, the transcoder is not copied and run ends at once.
    if (!platform::fileExists(m_fields.listPath)) {
        m_log << "Pressling: the compression list " << m_fields.listPath
              << " does not exist; nothing to do\n";
        return kNoList;
    }
    if (!makeToolCopy()) return kNoTranscoder;
    while (true) {
        std::optional<std::string> line = nextLine();
        // Out of work: the copy is deleted first, then the list is read once more before it too is
        // deleted.
        if (!line) {
            platform::deleteFile(m_toolCopy);
            if (m_hooks.nothingLeft) m_hooks.nothingLeft();
            // The list once more right before it goes, so that a line appended since the last
            // reading is not lost with it.
            line = nextLine();
            // Still nothing: the list is deleted, and run ends unless a new list has appeared at
            // the same path since.
            if (!line) {
                platform::deleteFile(m_fields.listPath);
                if (m_hooks.listDeleted) m_hooks.listDeleted();
                // Stitchwell starts no second compressor while this one runs: a list begun
                // since the deletion is worked through before this one ends.
                if (!platform::fileExists(m_fields.listPath)) return kDone;
                line = nextLine();
                // A new list with no workable line loops back to the top, which deletes that list
                // as well.
                if (!line) continue;
            }
            // The copy was deleted above, so a fresh one is made before the next video.
            if (!makeToolCopy()) return kNoTranscoder;  // the list stays for the next start
        }
        // Marked done before compressing, so each video is tried once per run whatever its
        // outcome; the list file itself is never edited.
        m_done.insert(*line);
        compress(*line);
    }
}

void Compressor::compress(const std::string& video) {
    const std::string temp = tempFilePath(m_ownFolder, video);
    // A listed video that is the temporary file itself would be overwritten by its own re-encode.
    if (samePath(temp, video)) {
        m_log << "Pressling: " << video
              << " is the compressor's own temporary file; left as it is\n";
        record(video, Outcome::SameAsTemp, {});
        return;
    }
    // Checked before anything is deleted or started, so a file without a play length is recorded
    // without running the transcoder.
    const std::optional<double> original = General::ReadDuration(video);
    if (!original || *original <= 0) {
        m_log << "Pressling: " << video << " has no readable play length; left as it is\n";
        record(video, Outcome::NotAVideo, {});
        return;
    }
    // A left-over of an earlier run must never pass for this video's result.
    platform::deleteFile(temp);
    const std::string report = temp + ".log";
    // A stale report would otherwise lend an earlier run's lines to this video's log entry.
    platform::deleteFile(report);
    ToolRun tools(m_fields.toolFolder);
    // A failed start is only logged; with the temporary file deleted above, the missing result
    // then ends as BadResult.
    if (!tools.start(m_toolName, compressionCommand(video, m_fields.rate, temp), report))
        m_log << "Pressling: the transcoder copy " << m_toolName << " did not start\n";
    if (m_hooks.transcoderStarted) m_hooks.transcoderStarted(video, temp);
    // The end of the transcoder started here wakes the pump at once; another's of the same name
    // is seen within half a second. Hours of compression cost a few looks a second, not a hundred.
    ToolRun::waitWhileRunning(m_toolName, {},
                              [](bool running) { General::PumpEvents(running ? 500 : 0); });

    const std::optional<double> result = General::ReadDuration(temp);
    Outcome outcome = Outcome::Replaced;
    if (!resultAcceptable(original, result)) {
        m_log << "Pressling: the re-encoded " << video << " is missing or broken ("
              << (result ? std::to_string(*result) + " s" : std::string("no play length"))
              << " against " << *original << " s); the original stays\n";
        outcome = Outcome::BadResult;
    } else if (!platform::copyFileReplace(temp, video)) {
        m_log << "Pressling: cannot put the re-encoded video in the place of " << video
              << "; the original stays\n";
        outcome = Outcome::ReplaceFailed;
    }
    platform::deleteFile(temp);
    // Recorded before the report is deleted, since a BadResult entry quotes the report's lines.
    record(video, outcome, report);
    platform::deleteFile(report);
}

void Compressor::record(const std::string& video, Outcome outcome, const std::string& report) {
    // Every outcome is kept in m_outcomes in processing order; only BadResult brings the
    // transcoder's report detail into the run log.
    m_outcomes.emplace_back(video, outcome);
    m_runLog.write(outcomeText(video, outcome), outcome == Outcome::BadResult
                                                    ? ToolReport::LogDetail(report)
                                                    : std::vector<std::string>{});
}

// ---- the program ---------------------------------------------------------------------------

int runProgram(const std::string& commandLine, const std::string& ownFolder, std::ostream& log) {
    // One instance at a time: a lock in the program's own folder. An instance that ended without
    // giving it up (killed, crashed) leaves a stale lock that the next start takes.
    QLockFile lock(QString::fromStdString(ProgramFolder(ownFolder).compressorLock()));
    const InstanceLock::Outcome taken = InstanceLock::Take(lock);
    if (taken != InstanceLock::Outcome::Taken) {
        // Both lock failures beep; only a lock held by another instance gives kAnotherInstance.
        platform::terminalBeep();
        if (taken == InstanceLock::Outcome::HeldByAnother) {
            log << "Pressling: another instance is running; this one ends\n";
            return kAnotherInstance;
        }
        log << "Pressling: cannot make the instance lock in " << ownFolder << "\n";
        return kNoLock;
    }
    // A command line of only blanks gets its own code before parsing.
    if (text::trimBlanks(commandLine).empty()) {
        platform::terminalBeep();
        log << "Pressling: the command line is empty; it needs the fields tool folder, transcoder, "
               "list and rate factor separated by TAB\n";
        return kEmptyCommandLine;
    }
    const ParsedCommandLine parsed = parseCommandLine(commandLine);
    if (!parsed.fields) {
        log << "Pressling: " << parsed.error << "\n";
        return kBadCommandLine;
    }
    Compressor compressor(*parsed.fields, ownFolder, log);
    // The exit code is run's: kNoList, kNoTranscoder or kDone.
    return compressor.run();
}

}  // namespace compressor
