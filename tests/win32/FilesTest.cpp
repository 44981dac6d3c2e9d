// Files and folders through the Windows calls, with real files: names with blanks, apostrophes
// and Chinese characters, read-only, hidden and system entries, names the code page cannot carry.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

#include "platform/Platform.h"
#include "platform/win32/CodePage.h"
#include "tests/win32/WinTestSupport.h"

namespace {

using wintest::allEntries;
using wintest::TempDir;
using Names = std::vector<std::string>;

bool put(const std::string& path, const std::string& text) {
    return platform::writeFile(path, text);
}
// A file that cannot be read compares as "<missing>", so one EXPECT_EQ checks both that the file
// is there and what it holds.
std::string get(const std::string& path) {
    return platform::readFile(path).value_or("<missing>");
}
// The path as the A calls take it.
std::string ansi(const std::string& path) {
    return platform::win32::toCodePage(path).value_or("");
}
// SetFileAttributesA sets the whole attribute set, so marking a file read-only also clears any
// hidden or system mark it had.
bool mark(const std::string& path, DWORD attributes) {
    return ::SetFileAttributesA(ansi(path).c_str(), attributes) != FALSE;
}

TEST(MoveFileNoReplace, MovesAndNeverReplaces) {
    WINTEST_NEEDS_GBK();
    TempDir tmp;
    const std::string a = tmp.str() + "\\素材 it's a.mp4", b = tmp.str() + "\\已用 it's b.mp4";
    ASSERT_TRUE(put(a, "A"));
    EXPECT_TRUE(platform::moveFileNoReplace(a, b));
    EXPECT_FALSE(platform::pathExists(a));
    EXPECT_EQ(get(b), "A");
    const std::string c = tmp.str() + "\\c d.mp4";
    ASSERT_TRUE(put(c, "C"));
    // b exists, so the move is refused and both files keep their content.
    EXPECT_FALSE(platform::moveFileNoReplace(c, b));
    EXPECT_EQ(get(b), "A");
    EXPECT_EQ(get(c), "C");
    // A missing source and a target in a missing folder both fail, and c stays in place.
    EXPECT_FALSE(platform::moveFileNoReplace(tmp.str() + "\\missing", tmp.str() + "\\x"));
    EXPECT_FALSE(platform::moveFileNoReplace(c, tmp.str() + "\\no folder\\c.mp4"));
    EXPECT_EQ(get(c), "C");
    // Folders move whole.
    const std::string dir = tmp.sub("文件夹 one", true);
    ASSERT_TRUE(put(dir + "\\f", "F"));
    EXPECT_TRUE(platform::moveFileNoReplace(dir, tmp.str() + "\\文件夹 two"));
    EXPECT_EQ(get(tmp.str() + "\\文件夹 two\\f"), "F");
}

TEST(CopyFileReplace, ReplacesThroughATemporaryNameAndLeavesNothingBehind) {
    WINTEST_NEEDS_GBK();
    TempDir tmp;
    const std::string from = tmp.str() + "\\Vidforge.dll", folder = tmp.sub("目标 it's", true);
    const std::string to = folder + "\\Vidforge.exe";
    ASSERT_TRUE(put(from, "program"));
    EXPECT_TRUE(platform::copyFileReplace(from, to));
    EXPECT_EQ(get(to), "program");
    // A read-only copy is replaced as well, and the copy is not left hidden.
    ASSERT_TRUE(mark(to, FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(put(from, "newer program"));
    EXPECT_TRUE(platform::copyFileReplace(from, to));
    EXPECT_EQ(get(to), "newer program");
    EXPECT_EQ(get(from), "newer program");
    EXPECT_EQ(::GetFileAttributesA(ansi(to).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // allEntries counts hidden entries too (the ten entries counted in the ListFiles test prove
    // it). A temporary copy left behind would show here even if hidden, while listFiles would miss
    // it.
    EXPECT_EQ(allEntries(folder), Names{"Vidforge.exe"});
    EXPECT_EQ(platform::listFiles(folder), Names{"Vidforge.exe"});

    EXPECT_FALSE(platform::copyFileReplace(tmp.str() + "\\missing", to));
    EXPECT_EQ(get(to), "newer program");
    EXPECT_FALSE(platform::copyFileReplace(from, tmp.str() + "\\no folder\\x"));
    // A folder as source is not copied.
    EXPECT_FALSE(platform::copyFileReplace(tmp.str(), tmp.str() + "\\folder copy"));
    EXPECT_EQ(allEntries(folder), Names{"Vidforge.exe"});
}

TEST(ListFiles, VisibleFilesSortedByNameWithoutHiddenOrSystemUncarriedNamesTold) {
    WINTEST_NEEDS_GBK();
    TempDir tmp;
    const std::string d = tmp.str();
    for (const char* name : {"b clip.mp4", "a'1.MP4", "中文.mp4", "hidden.mp4", "system.mp4",
                             "both.mp4", "A.avi", "read only.mp4"})
        ASSERT_TRUE(put(d + "\\" + name, "x"));
    ASSERT_TRUE(mark(d + "\\hidden.mp4", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(mark(d + "\\system.mp4", FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(mark(d + "\\both.mp4", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(mark(d + "\\read only.mp4", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(platform::makeSurePathExists(d + "\\sub.mp4"));
    // A name outside GBK: listed, so that the caller can say why it passes it over, and told as
    // one that the A calls cannot name.
    ASSERT_TRUE(wintest::makeFileWide(d + "\\clip 😀.mp4"));
    // Ten entries: the eight files, the folder sub.mp4 and the wide-named file.
    ASSERT_EQ(allEntries(d).size(), 10u);
    // Hidden, system and doubly marked files and the folder are left out, while the read-only file
    // stays. Order is by bytes: "A.avi" (0x41) before "a'1.MP4" (0x61), and the UTF-8 name 中文.mp4
    // last.
    EXPECT_EQ(platform::listFiles(d),
              (Names{"A.avi", "a'1.MP4", "b clip.mp4", "clip 😀.mp4", "read only.mp4", "中文.mp4"}));
    EXPECT_FALSE(platform::systemCarries(d + "\\clip 😀.mp4"));
    EXPECT_TRUE(platform::systemCarries(d + "\\中文.mp4"));
    // toSystemText turns UTF-8 into code-page bytes, leaving ASCII, quotes and CR LF as they are,
    // and fromSystemText takes such bytes back. Text outside the code page gives nullopt, not
    // altered text.
    EXPECT_EQ(platform::toSystemText("file '中文.mp4'\r\n"),
              std::string("file '\xD6\xD0\xCE\xC4.mp4'\r\n"));
    EXPECT_EQ(platform::toSystemText("clip 😀.mp4"), std::nullopt);
    EXPECT_EQ(platform::fromSystemText("\xD6\xD0\xCE\xC4"), std::string("中文"));
    // A trailing separator lists the same folder, and a folder named sub.mp4 lists as empty. A
    // missing path, a file, an empty path or an uncarried name give no listing at all.
    EXPECT_EQ(platform::listFiles(d + "/"), platform::listFiles(d));
    EXPECT_EQ(platform::listFiles(d + "\\sub.mp4"), Names{});
    EXPECT_FALSE(platform::listFiles(d + "\\missing").has_value());
    EXPECT_FALSE(platform::listFiles(d + "\\A.avi").has_value());
    EXPECT_FALSE(platform::listFiles("").has_value());
    EXPECT_FALSE(platform::listFiles(d + "\\😀").has_value());
}

// The sub-folders of a folder, hidden ones included (a claim folder is hidden), files left out.
TEST(ListFolders, SubFoldersHiddenOnesIncluded) {
    WINTEST_NEEDS_GBK();
    TempDir tmp;
    const std::string d = tmp.str();
    // makeSurePathExists accepts a trailing backslash.
    for (const char* name : {".stitchwell-claims-0a1b2c3d", "素材 二", "b"})
        ASSERT_TRUE(platform::makeSurePathExists(d + "\\" + name + "\\"));
    ASSERT_TRUE(mark(d + "\\b", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(put(d + "\\a.mp4", "x"));
    // Sorted by bytes, so the name starting with '.' comes first and the Chinese one last. The
    // hidden b is kept and the file a.mp4 is left out.
    EXPECT_EQ(platform::listFolders(d), (Names{".stitchwell-claims-0a1b2c3d", "b", "素材 二"}));
    EXPECT_EQ(platform::listFolders(d + "\\b"), Names{});
    EXPECT_FALSE(platform::listFolders(d + "\\missing").has_value());
}

// A folder deleted and made again while it is listed: each listing is either no listing or a
// sorted part of what was there, never a crash or a name that never existed.
TEST(ListFiles, AFolderThatVanishesWhileListedGivesNoListingOrAPart) {
    TempDir tmp;
    const std::string d = tmp.str() + "\\going";
    Names all;
    // "clip 100.mp4" to "clip 139.mp4" all have the same width, so their byte order is their
    // numeric order.
    for (int i = 0; i < 40; ++i) all.push_back("clip " + std::to_string(100 + i) + ".mp4");
    const auto fill = [&] {
        if (!platform::makeSurePathExists(d)) return false;
        for (const auto& n : all)
            if (!put(d + "\\" + n, "x")) return false;
        return true;
    };
    ASSERT_TRUE(fill());
    std::atomic<bool> done{false};
    // Deletes and refills the folder without pause, so listings fall before, between and during
    // the two.
    std::thread churn([&] {
        while (!done) {
            platform::deleteTree(d);
            fill();
        }
    });
    int none = 0, partial = 0;
    // Each listing must be sorted and hold only names from all. How many are missing or partial
    // depends on timing, so those counts are printed, not checked.
    for (int i = 0; i < 300; ++i) {
        const auto listed = platform::listFiles(d);
        if (!listed) {
            ++none;
            continue;
        }
        EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end()));
        for (const auto& n : *listed) EXPECT_NE(std::find(all.begin(), all.end(), n), all.end());
        if (listed->size() < all.size()) ++partial;
    }
    // The churn thread stops only when it sees done, so done must be set before join.
    done = true;
    churn.join();
    std::cout << "listings without a folder: " << none << ", partial: " << partial << "\n";
}

TEST(DeleteTree, RemovesReadOnlyFilesAndFoldersSilently) {
    WINTEST_NEEDS_GBK();
    TempDir tmp;
    const std::string root = tmp.str() + "\\Tmps", keep = tmp.str() + "\\keep";
    ASSERT_TRUE(platform::makeSurePathExists(root + "\\只读 sub's\\deeper"));
    ASSERT_TRUE(platform::makeSurePathExists(keep));
    ASSERT_TRUE(put(keep + "\\precious.mp4", "keep me"));
    for (const char* f :
         {"\\0.mp4", "\\List.txt", "\\只读 sub's\\a.mp3", "\\只读 sub's\\deeper\\x"})
        ASSERT_TRUE(put(root + f, "x"));
    ASSERT_TRUE(mark(root + "\\0.mp4", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(mark(root + "\\只读 sub's\\deeper\\x", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(
        mark(root + "\\只读 sub's\\a.mp3", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The folder holding files is read-only as well, and one file in it is both read-only and
    // hidden.
    ASSERT_TRUE(mark(root + "\\只读 sub's", FILE_ATTRIBUTE_READONLY));
    // The read-only mark is real: a plain delete refuses the file.
    ASSERT_FALSE(::DeleteFileA(ansi(root + "\\0.mp4").c_str()));
    EXPECT_TRUE(platform::deleteTree(root));
    EXPECT_FALSE(platform::pathExists(root));
    EXPECT_EQ(get(keep + "\\precious.mp4"), "keep me");

    // A missing path and an empty one are failures, not successes.
    EXPECT_FALSE(platform::deleteTree(tmp.str() + "\\missing"));
    EXPECT_FALSE(platform::deleteTree(""));
    // Names that would reach beyond the named folder are refused; so are wildcards.
    const std::string inner = tmp.sub("a\\b", true);
    // inner\.. names tmp\a, which holds inner, and inner\. names inner through a name that is not
    // its own. All four calls leave everything in place.
    EXPECT_FALSE(platform::deleteTree(inner + "\\.."));
    EXPECT_FALSE(platform::deleteTree(inner + "\\."));
    EXPECT_FALSE(platform::deleteTree(keep + "\\*"));
    EXPECT_FALSE(platform::deleteTree(keep + "\\precious.mp?"));
    EXPECT_TRUE(platform::dirExists(inner));
    EXPECT_EQ(get(keep + "\\precious.mp4"), "keep me");
    // A single file, read-only or not.
    ASSERT_TRUE(mark(keep + "\\precious.mp4", FILE_ATTRIBUTE_READONLY));
    // deleteTree also takes a single file and removes it despite its read-only mark.
    EXPECT_TRUE(platform::deleteTree(keep + "\\precious.mp4"));
    EXPECT_FALSE(platform::pathExists(keep + "\\precious.mp4"));
}

TEST(FileBasics, CreateAppendReadWriteDelete) {
    WINTEST_NEEDS_GBK();
    TempDir tmp;
    // The '/' is taken as a separator, as the dirExists check with backslashes shows.
    const std::string d = tmp.str() + "\\a b\\中/c'd";
    EXPECT_TRUE(platform::makeSurePathExists(d));
    EXPECT_TRUE(platform::makeSurePathExists(d + "\\"));
    EXPECT_TRUE(platform::dirExists(tmp.str() + "\\a b\\中\\c'd"));
    const std::string list = d + "\\CompList.txt";
    EXPECT_FALSE(platform::readFile(list).has_value());
    // A missing file reads as no value and has size 0.
    EXPECT_EQ(platform::fileSize(list), 0);
    EXPECT_TRUE(platform::appendToFile(list, "D:\\o\\000000.mp4\r\n"));
    EXPECT_TRUE(platform::appendToFile(list, "D:\\o\\000001.mp4\r\n"));
    EXPECT_EQ(get(list), "D:\\o\\000000.mp4\r\nD:\\o\\000001.mp4\r\n");
    // Two lines of 17 bytes each: 15 characters of path, then CR LF.
    EXPECT_EQ(platform::fileSize(list), 34);
    EXPECT_TRUE(platform::writeFile(list, "short"));
    EXPECT_EQ(get(list), "short");
    EXPECT_TRUE(platform::fileExists(list));
    EXPECT_FALSE(platform::fileExists(d));
    EXPECT_TRUE(platform::pathExists(d));
    EXPECT_FALSE(platform::dirExists(list));
    // A folder has size 0 and cannot be read or removed with deleteFile, and no folder can be made
    // below a file.
    EXPECT_EQ(platform::fileSize(d), 0);
    EXPECT_FALSE(platform::makeSurePathExists(list + "\\below a file"));
    EXPECT_FALSE(platform::readFile(d).has_value());
    EXPECT_FALSE(platform::deleteFile(d));
    ASSERT_TRUE(mark(list, FILE_ATTRIBUTE_READONLY));
    // deleteFile removes a read-only file, and a second delete of the same path fails.
    EXPECT_TRUE(platform::deleteFile(list));
    EXPECT_FALSE(platform::deleteFile(list));
    EXPECT_FALSE(platform::appendToFile(d + "\\missing\\x", "y"));
}

// Every call refuses a name outside the code page instead of using an altered one.
TEST(UncarriedNames, FailInsteadOfNamingSomethingElse) {
    // The emoji name is outside GBK, so it is made through the wide calls, and every call here
    // must fail. Comparing the entries before and after shows that nothing was created, moved or
    // removed under another name.
    TempDir tmp;
    const std::string bad = tmp.str() + "\\clip 😀.mp4", good = tmp.str() + "\\good.mp4";
    ASSERT_TRUE(wintest::makeFileWide(bad));
    ASSERT_TRUE(put(good, "g"));
    const Names before = allEntries(tmp.str());
    EXPECT_FALSE(platform::pathExists(bad));
    EXPECT_FALSE(platform::fileExists(bad));
    EXPECT_FALSE(platform::readFile(bad).has_value());
    EXPECT_FALSE(platform::secondsSinceChange(bad).has_value());
    EXPECT_FALSE(platform::deleteFile(bad));
    EXPECT_FALSE(platform::deleteTree(bad));
    EXPECT_FALSE(platform::moveFileNoReplace(bad, tmp.str() + "\\moved.mp4"));
    EXPECT_FALSE(platform::moveFileNoReplace(good, tmp.str() + "\\移 😀.mp4"));
    EXPECT_FALSE(platform::copyFileReplace(good, tmp.str() + "\\copy 😀.mp4"));
    EXPECT_FALSE(platform::writeFile(tmp.str() + "\\new 😀.txt", "n"));
    EXPECT_FALSE(platform::appendToFile(tmp.str() + "\\new 😀.txt", "n"));
    EXPECT_FALSE(platform::makeSurePathExists(tmp.str() + "\\dir 😀"));
    // canonicalPath signals failure with an empty string.
    EXPECT_EQ(platform::canonicalPath(bad), "");
    EXPECT_EQ(allEntries(tmp.str()), before);
    EXPECT_EQ(get(good), "g");
}

TEST(FileFacts, ChangeAgeFreeSpaceCanonicalPathAndWritableFolder) {
    WINTEST_NEEDS_GBK();
    TempDir tmp;
    const std::string file = tmp.str() + "\\新 clip.mp4";
    EXPECT_FALSE(platform::secondsSinceChange(file));
    ASSERT_TRUE(put(file, "x"));
    const auto fresh = platform::secondsSinceChange(file);
    ASSERT_TRUE(fresh);
    // Between -1 and 60 s: fresh, with room for a small clock difference.
    EXPECT_LT(*fresh, 60.0);
    EXPECT_GT(*fresh, -1.0);
    // A last-write time set back (as a copying program does) does not make it old.
    HANDLE h = ::CreateFileA(ansi(file).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SYSTEMTIME old{2001, 9, 0, 9, 1, 46, 40, 0};
    FILETIME oldTime{};
    ASSERT_TRUE(::SystemTimeToFileTime(&old, &oldTime));
    // Only the last-write time, the third time argument, is set back. The age stays under 60 s, so
    // secondsSinceChange does not go by the last-write time alone.
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &oldTime));
    ::CloseHandle(h);
    EXPECT_LT(*platform::secondsSinceChange(file), 60.0);
    // A folder has no change age.
    EXPECT_FALSE(platform::secondsSinceChange(tmp.str()));

    // Free space is found for a folder and for a file in it, but not for a missing path.
    for (const std::string& p : {tmp.str(), file}) {
        const auto free = platform::freeSpace(p);
        ASSERT_TRUE(free) << p;
        EXPECT_GT(*free, 0);
    }
    EXPECT_FALSE(platform::freeSpace(tmp.str() + "\\none"));

    const std::string real = tmp.sub("真 dir", true);
    const std::string canonical = platform::canonicalPath(real);
    ASSERT_FALSE(canonical.empty());
    // The canonical form has backslashes only, and .., . and trailing separators are resolved. A
    // tail that does not exist is appended as typed: real\Tmps\sub gives canonical\Tmps\sub.
    EXPECT_EQ(canonical.find('/'), std::string::npos);
    EXPECT_EQ(platform::canonicalPath(real + "\\..\\真 dir\\.\\"), canonical);
    EXPECT_EQ(platform::canonicalPath(tmp.str() + "/真 dir/"), canonical);
    EXPECT_EQ(platform::canonicalPath(real + "\\Tmps\\sub"), canonical + "\\Tmps\\sub");
    EXPECT_EQ(platform::canonicalPath(""), "");

    // folderWritable is true only for an existing folder, and its check leaves no entry behind.
    EXPECT_TRUE(platform::folderWritable(real));
    EXPECT_FALSE(platform::folderWritable(real + "\\none"));
    EXPECT_FALSE(platform::folderWritable(file));
    EXPECT_TRUE(allEntries(real).empty());
}

// A folder is one folder whatever case its path is typed in: the lookup gives the name the
// directory holds, folded as the file system compares names. Folders of one last name in two
// places share it; another name or a missing folder does not.
TEST(FolderIdentity, ComparesNamesWithoutCaseAsTheFileSystemDoes) {
    WINTEST_NEEDS_GBK();
    TempDir tmp;
    // E\Clips has the same last name as D\clips apart from case, so the {e, true} case expects the
    // same identity.
    const std::string d = tmp.sub("D\\clips", true), e = tmp.sub("E\\Clips", true);
    const std::string han = tmp.sub("D\\素材 Ab", true);
    const std::string identity = platform::folderIdentity(d);
    ASSERT_FALSE(identity.empty());
    // Case, separator style and a trailing separator do not change the identity. A shorter name
    // ("clip"), a longer one ("clips2") or another name does.
    const struct {
        std::string path;
        bool same;
    } cases[] = {
        {tmp.str() + "\\D\\CLIPS", true},
        {tmp.str() + "\\d\\Clips\\", true},
        {tmp.str() + "/D/cLiPs", true},
        {e, true},
        {tmp.str() + "\\D\\clip", false},
        {tmp.str() + "\\D\\clips2", false},
        {han, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::folderIdentity(c.path) == identity, c.same) << c.path;
    // Case folding applies to the Latin letters inside a Chinese name too.
    EXPECT_EQ(platform::folderIdentity(tmp.str() + "\\D\\素材 aB"), platform::folderIdentity(han));
    // A missing folder, a wildcard and an empty path give an empty identity, while a drive root
    // has one.
    EXPECT_EQ(platform::folderIdentity(tmp.str() + "\\D\\missing"), "");
    EXPECT_EQ(platform::folderIdentity(tmp.str() + "\\D\\cl*s"), "");
    EXPECT_EQ(platform::folderIdentity(""), "");
    EXPECT_FALSE(platform::folderIdentity("C:\\").empty());
}

}  // namespace
