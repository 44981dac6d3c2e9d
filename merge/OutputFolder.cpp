/*
 * Works out which folders may not take videos, clears a folder of leftover temporary outputs, and
 * carries each video from a temporary name to a numbered finished name. A video goes through
 * beginVideo, which picks the number, and then one of discardPartial, finishVideo or keepPartial.
 * finishVideo and keepPartial move m_nextNumber past the number used, while discardPartial leaves
 * it so that number is tried again. keepPartial records the file in the pending list.
 * RemoveLeftovers spares every file on that list, and FinishPending names them at a later start
 * and rewrites the list with those it still could not name.
 */
#include "merge/OutputFolder.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "media/ProgramFolder.h"
#include "merge/MergeTexts.h"
#include "platform/Platform.h"
#include "platform/Text.h"

namespace {

// `path` is `base` or lies inside it (both canonical).
bool within(const std::string& path, const std::string& base) {
    if (base.empty() || path.empty()) return false;
    if (path == base) return true;
    // The added separator keeps "/out2/x" from counting as inside "/out".
    const std::string prefix = base.back() == platform::kSep ? base : base + platform::sepStr();
    return path.rfind(prefix, 0) == 0;
}

// The good videos a pending list names (only temporary output names: a list edited by hand
// renames nothing else).
std::vector<std::string> readPending(const std::string& list) {
    std::vector<std::string> videos;
    if (list.empty()) return videos;
    std::istringstream in(platform::readFile(list).value_or(""));
    for (std::string line; std::getline(in, line);) {
        // A list saved with CRLF line ends would otherwise keep '\r' on every path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string name(text::baseName(line, platform::kSep));
        // Requiring a folder part before the name matters because FinishPending cuts the folder
        // off as everything before the separator that precedes the name.
        if (name.size() < line.size() && name[0] != '.' && MergeTexts::IsLeftoverOutputName(name))
            videos.push_back(line);
    }
    return videos;
}

void writePending(const std::string& list, const std::vector<std::string>& videos) {
    // A list with nothing left is deleted rather than written empty.
    if (videos.empty()) {
        platform::deleteFile(list);
        return;
    }
    std::string text;
    for (const std::string& video : videos) text += video + "\n";
    platform::writeFile(list, text);
}

// The output number of a temporary name ("000012.partial.mp4" gives 12).
std::optional<int> numberOf(std::string_view name) {
    int number = 0;
    // from_chars reads only the leading digits and stops at the first '.'. A name that does not
    // start with a digit, or whose number overflows int, gives nullopt.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || end == name.data()) return std::nullopt;
    return number;
}

}  // namespace

OutputFolder::OutputFolder(std::string path, std::string pendingList)
    : m_path(std::move(path)), m_pendingList(std::move(pendingList)) {}

bool OutputFolder::Refused(const std::string& output, const std::string& programFolder,
                           const std::vector<std::string>& sourceFolders,
                           const std::string& usedRoot) {
    const std::string out = platform::canonicalPath(output);
    // canonicalPath is empty only for an empty path, so an empty output is never refused.
    if (out.empty()) return false;
    const std::string program = platform::canonicalPath(programFolder);
    if (out == program) return true;
    if (within(out, platform::canonicalPath(ProgramFolder(programFolder).workFolder())))
        return true;
    if (within(out, platform::canonicalPath(usedRoot))) return true;
    // Source folders match only by equality, so a folder inside a source folder is not refused
    // here.
    return std::any_of(sourceFolders.begin(), sourceFolders.end(), [&out](const std::string& s) {
        return !s.empty() && platform::canonicalPath(s) == out;
    });
}

int OutputFolder::RemoveLeftovers(const std::string& folder, const std::string& pendingList) {
    int removed = 0;
    const auto names = platform::listFiles(folder, true);
    if (!names) return 0;
    std::set<std::string> pending;
    for (const std::string& video : readPending(pendingList))
        pending.insert(platform::canonicalPath(video));
    for (const std::string& name : *names) {
        const std::string file = folder + platform::sepStr() + name;
        if (MergeTexts::IsLeftoverOutputName(name) &&
            !pending.count(platform::canonicalPath(file)) && platform::deleteFile(file))
            ++removed;
    }
    return removed;
}

std::vector<std::string> OutputFolder::FinishPending(const std::string& pendingList) {
    const std::vector<std::string> listed = readPending(pendingList);
    std::vector<std::string> notes, still;
    for (const std::string& video : listed) {
        const std::string_view name = text::baseName(video, platform::kSep);
        const std::string folder = video.substr(0, video.size() - name.size() - 1);
        if (!platform::fileExists(video)) {
            // gone with its folder (a share away): looked for again next time; gone from a folder
            // that is there (named or moved by the user): forgotten
            if (!platform::dirExists(folder)) still.push_back(video);
            continue;
        }
        // A name without a leading number starts the search at 0. For example,
        // "000012.partial.mp4" tries 12 first.
        int number = numberOf(name).value_or(0);
        const std::string file = RenameToFreeNumber(video, folder, number);
        if (file.empty()) {
            still.push_back(video);
            notes.push_back("视频仍无法改为正式名称，保留为：" + video);
        } else {
            notes.push_back("视频已改为正式名称：" + video + " → " + file);
        }
    }
    // A missing or empty list is left alone; otherwise only the videos still pending are written
    // back.
    if (!listed.empty()) writePending(pendingList, still);
    return notes;
}

OutputFolder::Room OutputFolder::room() const {
    // The folder is made first so freeSpace and folderWritable have something to probe. When
    // freeSpace is unknown, as on a share, the room check is skipped.
    if (!platform::dirExists(m_path)) platform::makeSurePathExists(m_path);
    const auto free = platform::freeSpace(m_path);
    if (free && *free < std::max(kMinFreeBytes, m_needed)) return Room::Full;
    if (!platform::folderWritable(m_path)) return Room::NotWritable;
    return Room::Enough;
}

std::string OutputFolder::beginVideo() {
    m_number = m_nextNumber;
    // A temporary name that is taken holds a good video still to be named, or one that could not
    // be deleted: neither is written over.
    while (platform::pathExists(MergeTexts::OutputFile(m_path, m_number, platform::kSep)) ||
           platform::pathExists(MergeTexts::PartialOutputFile(m_path, m_number, platform::kSep)))
        ++m_number;
    m_partial = MergeTexts::PartialOutputFile(m_path, m_number, platform::kSep);
    // On this path m_partial and m_number stay set even though empty is returned.
    if (!MergeTexts::Carriable(m_partial)) return {};
    return m_partial;
}

bool OutputFolder::discardPartial() {
    // Size and free space are read before the delete so they show the disk while the partial still
    // filled it.
    const std::int64_t reached = platform::fileSize(m_partial);
    const auto free = platform::freeSpace(m_path);
    platform::deleteFile(m_partial);
    // Example: reached 300 MB with 100 KB free is below max(1 MiB, 300 MB), so m_needed becomes
    // 600 MB and room() reports Full until 600 MB are free.
    if (!free || *free >= std::max(kMinFreeBytes, reached)) return false;
    m_needed = std::max(kMinFreeBytes, 2 * reached);
    return true;
}

std::string OutputFolder::RenameToFreeNumber(const std::string& partial, const std::string& folder,
                                             int& number) {
    std::string file = MergeTexts::OutputFile(folder, number, platform::kSep);
    while (!platform::moveFileNoReplace(partial, file)) {
        // The target is taken only when it exists while the partial is still there. Any other
        // refusal ends the search with empty.
        if (!platform::pathExists(file) || !platform::fileExists(partial)) return {};
        file = MergeTexts::OutputFile(folder, ++number, platform::kSep);
    }
    return file;
}

std::string OutputFolder::finishVideo() {
    const std::string file = RenameToFreeNumber(m_partial, m_path, m_number);
    if (file.empty()) return {};
    m_needed = 0;
    // The number can be higher than the one begun with, because RenameToFreeNumber may have
    // climbed.
    m_nextNumber = m_number + 1;
    return file;
}

bool OutputFolder::keepPartial() {
    if (!platform::fileExists(m_partial)) return false;
    m_needed = 0;
    m_nextNumber = m_number + 1;
    std::vector<std::string> pending = readPending(m_pendingList);
    // Keeping the same partial twice does not list it twice.
    if (std::find(pending.begin(), pending.end(), m_partial) == pending.end())
        pending.push_back(m_partial);
    writePending(m_pendingList, pending);
    return true;
}
