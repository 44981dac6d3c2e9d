/*
 * Builds the fault suite's stage. Base media are generated once into a shared temporary folder,
 * and putMedia remuxes one into each target with a fresh title, so every copy differs in its
 * bytes; inventory then counts files by SHA-1. Driven owns a temporary tree with program, control,
 * output, used and home folders, writes the settings and a job file, and starts the staged
 * Stitchwell. The program appends lines to status.log in the control folder, which log,
 * waitForLine, made and waitingForMaterial parse. The polling helpers give up after kPatience, and
 * every started pid is ended when its Driven is destroyed.
 */
#include "tests/faults/FaultSupport.h"

#include <signal.h>
#include <stdlib.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <chrono>
#include <thread>

#include "media/General.h"
#include "platform/Platform.h"
#include "tests/platform/ToolProcess.h"

namespace faults {

namespace {

using Clock = std::chrono::steady_clock;
// Shared limit for waitForLine, waitForEnd and killTool; each polls until its condition holds or
// this time has passed.
constexpr auto kPatience = std::chrono::minutes(2);

// A kind whose generation failed is left out of paths, so putMedia returns false for it instead of
// the constructor failing.
struct Bases {
    testsupport::TempDir dir;
    std::map<Kind, std::string> paths;
    // Counts remuxes across the whole process, so each copy gets a title no other copy has.
    int serial = 0;
    Bases() {
        // Each base file is made under the shared folder, and its path is recorded only if the
        // maker returned true.
        const auto make = [this](Kind k, const char* name, auto&& maker) {
            const QString p = dir.sub(name);
            if (maker(p)) paths[k] = p.toStdString();
        };
        make(Kind::Landscape, "l.mp4",
             [](const QString& p) { return testsupport::makeVideo(p, 176, 144, 1, true); });
        make(Kind::Portrait, "p.mp4",
             [](const QString& p) { return testsupport::makeVideo(p, 144, 204, 1, true); });
        make(Kind::Square, "s.mp4",
             [](const QString& p) { return testsupport::makeVideo(p, 144, 144, 1, true); });
        make(Kind::Mp3Short, "short.mp3",
             [](const QString& p) { return testsupport::makeMp3(p, 1); });
        make(Kind::Mp3Long, "long.mp3",
             [](const QString& p) { return testsupport::makeMp3(p, 8); });
    }
};

// The function-local static builds the bases on the first putMedia call and keeps them for the
// rest of the process, shared by every test.
Bases& bases() {
    static Bases b;
    return b;
}

// /proc cmdline separates arguments with NUL bytes; turning them into blanks lets tools() search
// the whole command line with one find. An unreadable entry gives an empty string.
std::string cmdlineOf(int pid) {
    std::string text = platform::readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

}  // namespace

bool putMedia(Kind kind, const std::string& target) {
    Bases& b = bases();
    const auto it = b.paths.find(kind);
    if (it == b.paths.end()) return false;
    const bool mp3 = kind == Kind::Mp3Short || kind == Kind::Mp3Long;
    // Written elsewhere first, so the folder never shows a half-made file.
    const std::string part = b.dir.str() + "/part" + (mp3 ? ".mp3" : ".mp4");
    // The streams are copied without re-encoding and only the title changes, e.g. the third call
    // writes title=3, so the SHA-1 differs from every other copy.
    if (!testsupport::runFfmpeg({"-v", "error", "-i", QString::fromStdString(it->second), "-c",
                                 "copy", "-metadata", QString("title=%1").arg(++b.serial), "-y",
                                 QString::fromStdString(part)}))
        return false;
    // If the move fails, the part is copied over the target and then deleted; the result is true
    // only if both of those succeed.
    return platform::moveFileNoReplace(part, target) ||
           (platform::copyFileReplace(part, target) && platform::deleteFile(part));
}

// Keys are hex SHA-1 digests of whole files, and values count identical files, so two byte-equal
// files give one key with 2. Comparing two results checks that the same contents exist as often as
// before, wherever they moved. Hidden files and subfolders are included; a file that cannot be
// opened is skipped.
std::map<std::string, int> inventory(const std::vector<std::string>& folders) {
    std::map<std::string, int> counts;
    for (const auto& folder : folders) {
        QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            ++counts[QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                         .toHex()
                         .toStdString()];
        }
    }
    return counts;
}

Driven::Driven() {
    program = tmp.sub("程序 folder", true).toStdString();
    control = tmp.sub("control", true).toStdString();
    output = tmp.sub("输出 out", true).toStdString();
    used = tmp.sub("used 素材").toStdString();
    home = tmp.sub("home", true).toStdString();
    settings = tmp.str() + "/settings.ini";
    testsupport::stageProgramFolder(QString::fromStdString(program),
                                    {"Vidforge.dll", "Accelerate.dll", "Pressling.dll"});
    tooltest::stageCopy(DRIVEN_STITCHWELL, program, "Stitchwell");
    platform::writeFile(settings,
                        "[Default]\nAccelerate=1\nSaveDir=" + output + "\nMoveDir=" + used + "\n");
    // Nothing of the user's: a home of the test's own.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
}

Driven::~Driven() {
    for (int pid : started) platform::endStarted(pid);
}

std::string Driven::folder(const std::string& name) const {
    return tmp.sub(QString::fromStdString(name), true).toStdString();
}

// The job file holds settings and control lines, then the caller's lines, each ended by a newline,
// e.g. {"length=3"} gives "settings=<s>\ncontrol=<c>\nlength=3\n". status.log is deleted first, so
// log() sees only this run. The path is quoted because it holds blanks. Any result of startTool
// other than 42 gives 0, and the pid is not recorded.
int Driven::start(const std::vector<std::string>& job) {
    std::string text = "settings=" + settings + "\ncontrol=" + control + "\n";
    for (const auto& line : job) text += line + "\n";
    const std::string jobFile = control + "/job.txt";
    platform::writeFile(jobFile, text);
    platform::deleteFile(control + "/status.log");
    int pid = 0;
    if (platform::startTool(program + "/Stitchwell", "\"" + jobFile + "\"", program, true, &pid) !=
        42)
        return 0;
    started.push_back(pid);
    return pid;
}

// Text after the last newline is left out until its newline arrives, e.g. "S a\nM 2" gives only "S
// a".
std::vector<std::string> Driven::log() const {
    std::vector<std::string> lines;
    const std::string text = platform::readFile(control + "/status.log").value_or("");
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a line still being written
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The whole log is reread every 10 ms, so a line written at any time before the limit is found.
bool Driven::waitForLine(const std::function<bool(const std::string&)>& test) const {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        for (const auto& line : log())
            if (test(line)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// rfind at position 0 is a prefix test, so prefix "run" matches "S running".
bool Driven::waitForStatus(const std::string& prefix) const {
    return waitForLine([&](const std::string& l) { return l.rfind("S " + prefix, 0) == 0; });
}

bool Driven::sawLine(const std::string& line) const {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The last "M " line wins. atoi reads the leading count, so "M 7 51234" gives 7; with no such line
// the result is 0.
int Driven::made() const {
    int count = 0;
    for (const auto& line : log())
        if (line.rfind("M ", 0) == 0) count = std::atoi(line.c_str() + 2);
    return count;
}

bool Driven::waitForEnd(int pid) const {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        if (!platform::startedRunning(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Only processes running Vidforge.exe from this Driven's program folder count, so another Driven's
// transcoders are excluded; an empty piece matches all of them.
std::vector<int> Driven::tools(const std::string& piece) const {
    std::vector<int> pids;
    for (const auto& p : platform::listProcesses()) {
        if (p.path != program + "/Vidforge.exe") continue;
        if (piece.empty() || cmdlineOf(p.pid).find(piece) != std::string::npos)
            pids.push_back(p.pid);
    }
    return pids;
}

// Polls every millisecond so the kill lands while the wanted transcoder runs. Only the first match
// is killed, and the result is true only if kill succeeded.
bool Driven::killTool(const std::string& piece) const {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        const auto pids = tools(piece);
        if (!pids.empty()) return ::kill(pids.front(), SIGKILL) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// An empty or missing output folder gives true. A file whose length cannot be read counts as 0 and
// makes the result false.
bool Driven::outputsAllGood(std::vector<std::string>* names) const {
    const auto all = platform::listFiles(output, true).value_or(std::vector<std::string>{});
    if (names) *names = all;
    for (const auto& n : all)
        if (!(General::ReadDuration(output + "/" + n).value_or(0) > 0)) return false;
    return true;
}

// Only the newest "S " line decides the result; with no status line at all the result is false.
bool Driven::waitingForMaterial() const {
    const auto lines = log();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind("S ", 0) == 0) return it->find("已用完") != std::string::npos;
    return false;
}

// Concatenates every file of the log folder in listFiles order; an unreadable file adds nothing.
std::string Driven::runLog() const {
    std::string text;
    for (const std::string& day :
         platform::listFiles(program + "/日志").value_or(std::vector<std::string>{}))
        text += platform::readFile(program + "/日志/" + day).value_or("");
    return text;
}

// Samples once a second. quiet counts consecutive samples in which the summed made() equals the
// previous sample and every copy waits for material, and any change resets it. made starts at -1,
// so the first sample is never quiet. Example: totals 4, 5, 5, … with every copy waiting reach
// quiet 15 on the fifteenth sample after 5 first appears, and 5 is returned. If limitSeconds runs
// out first, the result is -1.
int untilMaterialRunsOut(const std::vector<const Driven*>& copies, int quietSeconds,
                         int limitSeconds) {
    int made = -1, quiet = 0;
    for (int s = 0; s < limitSeconds && quiet < quietSeconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int now = 0;
        bool allWait = true;
        for (const Driven* d : copies) {
            now += d->made();
            allWait = allWait && d->waitingForMaterial();
        }
        quiet = now == made && allWait ? quiet + 1 : 0;
        made = now;
    }
    return quiet >= quietSeconds ? made : -1;
}

}  // namespace faults
