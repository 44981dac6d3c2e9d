// Files and folders with real files: names with blanks, apostrophes and Chinese characters,
// read-only entries, another file system.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QTime>
#include <functional>

#include "platform/Diagnostics.h"
#include "platform/Platform.h"
#include "tests/support/TestMedia.h"

namespace {

using testsupport::TempDir;

// Wraps writeFile so set-up steps read as one short boolean for ASSERT_TRUE.
bool put(const std::string& path, const std::string& text) {
    return platform::writeFile(path, text);
}
std::string get(const std::string& path) {
    // A missing or unreadable file becomes "<missing>", so EXPECT_EQ compares against a readable
    // value instead of dereferencing an empty optional.
    return platform::readFile(path).value_or("<missing>");
}

// Every entry of a folder, hidden ones included.
QStringList allEntries(const std::string& dir) {
    // NoDotAndDotDot keeps "." and ".." out, so an empty folder gives an empty list; the tests use
    // this to see that no temporary name was left behind.
    return QDir(QString::fromStdString(dir))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

TEST(MoveFileNoReplace, MovesWithinAFileSystemAndNeverReplaces) {
    TempDir tmp;
    // Names mix Chinese characters, blanks and an apostrophe, so each path must be passed through
    // unchanged rather than split or quoted.
    const std::string a = tmp.str() + "/素材 it's a.mp4", b = tmp.str() + "/已用 it's b.mp4";
    ASSERT_TRUE(put(a, "A"));
    EXPECT_TRUE(platform::moveFileNoReplace(a, b));
    EXPECT_FALSE(platform::pathExists(a));
    EXPECT_EQ(get(b), "A");

    const std::string c = tmp.str() + "/c d.mp4";
    ASSERT_TRUE(put(c, "C"));
    // b is already taken: the move must fail and leave both b and c exactly as they were.
    EXPECT_FALSE(platform::moveFileNoReplace(c, b));
    EXPECT_EQ(get(b), "A");
    EXPECT_EQ(get(c), "C");
    EXPECT_FALSE(platform::moveFileNoReplace(tmp.str() + "/missing", tmp.str() + "/x"));
    // A destination folder that does not exist makes the move fail, and the source stays in place.
    EXPECT_FALSE(platform::moveFileNoReplace(c, tmp.str() + "/no folder/c.mp4"));
    EXPECT_EQ(get(c), "C");

    // Folders move as a whole.
    const std::string dir = tmp.sub("文件夹 one", true).toStdString();
    ASSERT_TRUE(put(dir + "/f", "F"));
    // The whole folder moves, contents included, under its new name.
    EXPECT_TRUE(platform::moveFileNoReplace(dir, tmp.str() + "/文件夹 two"));
    EXPECT_EQ(get(tmp.str() + "/文件夹 two/f"), "F");
}

TEST(MoveFileNoReplace, CopiesAcrossFileSystems) {
    struct stat tmpStat {
    }, shmStat{};
    TempDir tmp;
    // The test only proceeds when /dev/shm is writable and has a different st_dev from the
    // temporary folder; only then does a move really cross file systems.
    if (::stat(tmp.str().c_str(), &tmpStat) != 0 || ::stat("/dev/shm", &shmStat) != 0 ||
        tmpStat.st_dev == shmStat.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system (/dev/shm) on this machine";
    // The process id in the name keeps parallel test runs from sharing a folder.
    const std::string other = "/dev/shm/sw-move-" + std::to_string(::getpid());
    ASSERT_TRUE(platform::makeSurePathExists(other));
    const std::string from = tmp.str() + "/跨 it's.mp3", to = other + "/跨 it's.mp3";
    const std::string content(300000, 'x');
    ASSERT_TRUE(put(from, content));
    ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
    EXPECT_TRUE(platform::moveFileNoReplace(from, to));
    // Across devices the move has to copy the bytes and then remove the source.
    EXPECT_FALSE(platform::pathExists(from));
    EXPECT_EQ(get(to), content);
    struct stat st {};
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_TRUE(put(from, "new"));
    // The target now exists, so even a cross-device move refuses and both files keep their
    // content.
    EXPECT_FALSE(platform::moveFileNoReplace(from, to));
    EXPECT_EQ(get(from), "new");
    EXPECT_EQ(get(to), content);
    // This folder lies outside tmp, so it is removed here.
    EXPECT_TRUE(platform::deleteTree(other));
}

TEST(CopyFileReplace, ReplacesThroughATemporaryNameAndLeavesNothingBehind) {
    TempDir tmp;
    const std::string from = tmp.str() + "/Vidforge.dll",
                      to = tmp.str() + "/目标 it's/Vidforge.exe";
    ASSERT_TRUE(put(from, "program"));
    ASSERT_TRUE(platform::makeSurePathExists(tmp.str() + "/目标 it's"));
    EXPECT_TRUE(platform::copyFileReplace(from, to));
    EXPECT_EQ(get(to), "program");
    ASSERT_TRUE(put(from, "newer program"));
    EXPECT_TRUE(platform::copyFileReplace(from, to));
    EXPECT_EQ(get(to), "newer program");
    EXPECT_EQ(get(from), "newer program");
    // After a replacement the target folder holds only the final name, with no temporary file
    // left.
    EXPECT_EQ(allEntries(tmp.str() + "/目标 it's"), QStringList{"Vidforge.exe"});

    // A failed copy from a missing source leaves the old target content untouched.
    EXPECT_FALSE(platform::copyFileReplace(tmp.str() + "/missing", to));
    EXPECT_EQ(get(to), "newer program");
    EXPECT_FALSE(platform::copyFileReplace(from, tmp.str() + "/no folder/x"));
    // A folder as the source is refused.
    EXPECT_FALSE(platform::copyFileReplace(tmp.str(), tmp.str() + "/folder copy"));
    EXPECT_EQ(allEntries(tmp.str() + "/目标 it's"), QStringList{"Vidforge.exe"});
}

TEST(ListFiles, VisibleRegularFilesSortedByName) {
    TempDir tmp;
    const std::string d = tmp.str();
    for (const char* name : {"b clip.mp4", "a'1.MP4", "中文.mp4", ".hidden.mp4", "A.avi"})
        ASSERT_TRUE(put(d + "/" + name, "x"));
    // A folder named like a clip must not be listed.
    ASSERT_TRUE(platform::makeSurePathExists(d + "/sub.mp4"));
    ASSERT_EQ(::symlink((d + "/A.avi").c_str(), (d + "/link.mp4").c_str()), 0);
    ASSERT_EQ(::symlink((d + "/sub.mp4").c_str(), (d + "/dirlink.mp4").c_str()), 0);
    const auto files = platform::listFiles(d);
    ASSERT_TRUE(files.has_value());
    // The order is by bytes, with case kept: 'A' (0x41) < 'a' (0x61) < 'b' < 'l' < the UTF-8 lead
    // byte of 中 (0xE4). .hidden.mp4 is left out.
    EXPECT_EQ(*files,
              (std::vector<std::string>{"A.avi", "a'1.MP4", "b clip.mp4", "link.mp4", "中文.mp4"}));
    // An empty folder gives an empty vector; a missing path, a file or an empty path gives no
    // value at all.
    EXPECT_EQ(platform::listFiles(d + "/sub.mp4"), std::vector<std::string>{});
    EXPECT_FALSE(platform::listFiles(d + "/missing").has_value());
    EXPECT_FALSE(platform::listFiles(d + "/A.avi").has_value());
    EXPECT_FALSE(platform::listFiles("").has_value());
}

TEST(DeleteTree, RemovesReadOnlyFilesAndFoldersSilently) {
    TempDir tmp;
    const std::string root = tmp.str() + "/Tmps";
    const std::string outside = tmp.str() + "/keep";
    ASSERT_TRUE(platform::makeSurePathExists(outside));
    ASSERT_TRUE(put(outside + "/precious.mp4", "keep me"));
    ::chmod(outside.c_str(), 0777);
    ::chmod((outside + "/precious.mp4").c_str(), 0666);
    // The lambda builds the tree and deletes it; its boolean comes back as ok.
    const bool ok = testsupport::asOrdinaryUser(tmp.str(), [&] {
        bool made = platform::makeSurePathExists(root + "/只读 sub's/deeper") &&
                    put(root + "/0.mp4", "0") && put(root + "/List.txt", "l") &&
                    put(root + "/只读 sub's/a.mp3", "a") &&
                    put(root + "/只读 sub's/deeper/x", "x") &&
                    ::symlink(outside.c_str(), (root + "/link to keep").c_str()) == 0;
        // No folder in the tree keeps a write bit (0555, 0500) and the files are 0444, so
        // deleteTree has to restore rights itself before it can remove anything.
        made = made && ::chmod((root + "/0.mp4").c_str(), 0444) == 0 &&
               ::chmod((root + "/只读 sub's/deeper/x").c_str(), 0444) == 0 &&
               ::chmod((root + "/只读 sub's/deeper").c_str(), 0555) == 0 &&
               ::chmod((root + "/只读 sub's").c_str(), 0500) == 0 &&
               ::chmod(root.c_str(), 0555) == 0;
        // The read-only rights are real for this user: a plain removal fails.
        made = made && ::unlink((root + "/0.mp4").c_str()) != 0;
        return made && platform::deleteTree(root) && !platform::pathExists(root);
    });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(platform::pathExists(root));
    EXPECT_EQ(get(outside + "/precious.mp4"), "keep me");  // links are removed, not followed

    // A missing path is reported as failure, not as nothing to do.
    EXPECT_FALSE(platform::deleteTree(tmp.str() + "/missing"));
    // Names that would reach beyond the named folder are refused.
    const std::string inner = tmp.sub("a/b", true).toStdString();
    EXPECT_FALSE(platform::deleteTree(inner + "/.."));
    EXPECT_FALSE(platform::deleteTree(inner + "/."));
    EXPECT_TRUE(platform::dirExists(inner));
    ASSERT_TRUE(put(tmp.str() + "/single file", "s"));
    // deleteTree also removes a single plain file.
    EXPECT_TRUE(platform::deleteTree(tmp.str() + "/single file"));
    EXPECT_FALSE(platform::pathExists(tmp.str() + "/single file"));
}

TEST(FileBasics, CreateAppendReadWriteDelete) {
    TempDir tmp;
    const std::string d = tmp.str() + "/a b/中/c'd";
    EXPECT_TRUE(platform::makeSurePathExists(d));
    // Calling it again on an existing folder still succeeds.
    EXPECT_TRUE(platform::makeSurePathExists(d));
    EXPECT_TRUE(platform::dirExists(d));
    const std::string list = d + "/CompList.txt";
    EXPECT_FALSE(platform::readFile(list).has_value());
    // A missing file has size 0.
    EXPECT_EQ(platform::fileSize(list), 0);
    EXPECT_TRUE(platform::appendToFile(list, "/o/000000.mp4\r\n"));
    EXPECT_TRUE(platform::appendToFile(list, "/o/000001.mp4\r\n"));
    EXPECT_EQ(get(list), "/o/000000.mp4\r\n/o/000001.mp4\r\n");
    // Each line is 13 characters plus "\r\n", 15 bytes, and two lines make 30.
    EXPECT_EQ(platform::fileSize(list), 30);
    // writeFile replaces the whole content rather than appending.
    EXPECT_TRUE(platform::writeFile(list, "short"));
    EXPECT_EQ(get(list), "short");
    EXPECT_TRUE(platform::fileExists(list));
    EXPECT_FALSE(platform::fileExists(d));
    EXPECT_TRUE(platform::pathExists(d));
    EXPECT_FALSE(platform::dirExists(list));
    // A folder cannot be made below a file.
    EXPECT_FALSE(platform::makeSurePathExists(list + "/below a file"));
    EXPECT_FALSE(platform::readFile(d).has_value());
    EXPECT_FALSE(platform::deleteFile(d));
    EXPECT_TRUE(platform::deleteFile(list));
    EXPECT_FALSE(platform::deleteFile(list));
    EXPECT_FALSE(platform::appendToFile(d + "/missing/x", "y"));
}

TEST(Environment, ProgramFolderClockAndDate) {
    char buf[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the size minus one leave one.
    ASSERT_GT(::readlink("/proc/self/exe", buf, sizeof buf - 1), 0);
    const std::string exe(buf);
    // The program folder is the executable's path up to its last slash, without the slash.
    EXPECT_EQ(platform::programFolder(), exe.substr(0, exe.rfind('/')));
    EXPECT_EQ(platform::sepStr(), "/");

    const double now = platform::secondsSinceMidnight();
    const double qtNow = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    EXPECT_GE(now, 0.0);
    EXPECT_LT(now, 86400.0);
    // The clocks are compared only away from midnight, where two readings taken a moment apart
    // could fall on different days; 1 second of difference is allowed.
    if (qtNow > 1 && qtNow < 86399) {
        EXPECT_NEAR(now, qtNow, 1.0);
    }
    const auto d = platform::today();
    const QDate q = QDate::currentDate();
    if (qtNow > 1 && qtNow < 86399) {
        EXPECT_EQ(d.year, q.year());
        EXPECT_EQ(d.month, q.month());
        EXPECT_EQ(d.day, q.day());
    }
}

}  // namespace

namespace {

TEST(FileFacts, ChangeAgeFreeSpaceCanonicalPathAndWritableFolder) {
    TempDir tmp;
    const std::string file = tmp.str() + "/新 clip.mp4";
    // A missing file has no age.
    EXPECT_FALSE(platform::secondsSinceChange(file));
    ASSERT_TRUE(put(file, "x"));
    const auto fresh = platform::secondsSinceChange(file);
    ASSERT_TRUE(fresh);
    EXPECT_LT(*fresh, 60.0);
    // A modification time set back (as a copying program does) does not make it old.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    EXPECT_LT(*platform::secondsSinceChange(file), 60.0);

    // Free space is a positive byte count; a missing path (236) or /proc gives no value.
    const auto free = platform::freeSpace(tmp.str());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0);
    EXPECT_FALSE(platform::freeSpace(tmp.str() + "/none"));
    // a file system that reports no blocks (as a share through FUSE does) has no known size
    EXPECT_FALSE(platform::freeSpace("/proc"));

    // sub-folders, hidden ones included; files and links left out
    const std::string parent = tmp.sub("parent", true).toStdString();
    // The trailing slash is accepted by makeSurePathExists.
    for (const char* name : {".hidden", "子 夹"})
        ASSERT_TRUE(platform::makeSurePathExists(parent + "/" + name + "/"));
    ASSERT_TRUE(platform::writeFile(parent + "/file.mp4", "x"));
    ASSERT_EQ(::symlink(parent.c_str(), (parent + "/link").c_str()), 0);
    // The file and the link to a folder are left out; ".hidden" sorts before 子 by bytes.
    EXPECT_EQ(platform::listFolders(parent), (std::vector<std::string>{".hidden", "子 夹"}));
    EXPECT_FALSE(platform::listFolders(parent + "/none"));

    const std::string real = tmp.sub("真 dir", true).toStdString();
    ASSERT_EQ(::symlink(real.c_str(), (tmp.str() + "/link").c_str()), 0);
    // real is resolved once as the reference, so any links above tmp do not upset the comparisons.
    const std::string canonicalReal = platform::canonicalPath(real);
    EXPECT_EQ(platform::canonicalPath(tmp.str() + "/link/"), canonicalReal);
    EXPECT_EQ(platform::canonicalPath(real + "/../真 dir/./"), canonicalReal);
    // Parts below the link that do not exist are kept as written after the resolved prefix.
    EXPECT_EQ(platform::canonicalPath(tmp.str() + "/link/Tmps/sub"), canonicalReal + "/Tmps/sub");
    EXPECT_EQ(platform::canonicalPath(""), "");

    EXPECT_TRUE(platform::folderWritable(real));
    EXPECT_FALSE(platform::folderWritable(real + "/none"));
    // folderWritable leaves no probe file behind in the folder it tests.
    EXPECT_TRUE(allEntries(real).isEmpty());
    // Read-only is checked as an ordinary user, since the superuser ignores mode bits.
    ASSERT_EQ(::chmod(real.c_str(), 0555), 0);
    EXPECT_TRUE(
        testsupport::asOrdinaryUser(tmp.str(), [&] { return !platform::folderWritable(real); }));
    ::chmod(real.c_str(), 0755);
}

// On a full file system a copy fails, leaves the target as it was and nothing else behind, and
// gives every block back.
TEST(CopyFileReplace, FailsCleanlyOnAFullFileSystem) {
    // A 1 MiB (1048576-byte) file system: the first 600000-byte copy fits, and a second one cannot
    // fit while first.mp4 and the old target take their blocks.
    testsupport::SmallFileSystem small(1 << 20);
    if (small.path().empty()) GTEST_SKIP() << small.whyNot();
    TempDir tmp;
    const std::string source = tmp.str() + "/big.mp4", target = small.path() + "/000000.mp4";
    ASSERT_TRUE(put(source, std::string(600000, 'n')));
    ASSERT_TRUE(put(target, "old video"));
    // The free space is measured before either copy, with the old target already written.
    const std::int64_t before = platform::freeSpace(small.path()).value_or(-1);
    ASSERT_TRUE(platform::copyFileReplace(source, small.path() + "/first.mp4"));
    EXPECT_FALSE(platform::copyFileReplace(source, target));
    EXPECT_EQ(get(target), "old video");
    // Only the two real names remain; a temporary name from the failed copy would show here.
    EXPECT_EQ(allEntries(small.path()), (QStringList{"000000.mp4", "first.mp4"}));
    ASSERT_TRUE(platform::deleteFile(small.path() + "/first.mp4"));
    // Blocks of a failed copy held by a leaked descriptor would stay taken.
    EXPECT_EQ(platform::freeSpace(small.path()).value_or(-2), before);
    // The expectation fails only if the folder is writable, fillUp succeeds and the folder still
    // counts as writable; a full file system must not pass the writability probe.
    EXPECT_FALSE(platform::folderWritable(small.path()) && testsupport::fillUp(small.path()) &&
                 platform::folderWritable(small.path()));
}

// A failure a developer would need to know about leaves a note with its reason; the expected
// refusals (nothing to move, the target taken) leave none.
std::vector<std::string> g_notes;
void keepNote(diag::Area area, const std::string& message) {
    // Only notes from the Files area are kept.
    if (area == diag::Area::Files) g_notes.push_back(message);
}

TEST(FileDiagnostics, UnexpectedFailuresAreNotedWithTheirReason) {
    TempDir tmp;
    const std::string file = tmp.str() + "/a file", taken = tmp.str() + "/taken";
    ASSERT_TRUE(put(file, "x") && put(taken, "y"));
    // The sink is installed before the list is cleared, so every note from the calls below is
    // caught.
    diag::setSink(keepNote);
    g_notes.clear();
    EXPECT_FALSE(platform::moveFileNoReplace(tmp.str() + "/missing", tmp.str() + "/b"));
    EXPECT_FALSE(platform::moveFileNoReplace(file, taken));
    // A missing source and a taken target are expected refusals and must leave no note.
    EXPECT_TRUE(g_notes.empty()) << g_notes.front();
    EXPECT_FALSE(platform::makeSurePathExists(file + "/below"));
    // The target's parent path goes through a file, so the copy fails with ENOTDIR.
    EXPECT_FALSE(platform::copyFileReplace(file, file + "/below/copy"));
    // The sink is removed before the ASSERT, so a failed assertion cannot leave it installed.
    diag::setSink(nullptr);
    ASSERT_EQ(g_notes.size(), 2u);
    // The first note names the path, and the second carries the system's reason text.
    EXPECT_NE(g_notes[0].find(file + "/below"), std::string::npos) << g_notes[0];
    EXPECT_NE(g_notes[1].find("Not a directory"), std::string::npos) << g_notes[1];
}

}  // namespace

// Here names differ by case: a folder is told from another by its last name exactly as the
// directory holds it; the same name in two places is the same identity.
TEST(FolderIdentity, TheLastNameWithCase) {
    TempDir tmp;
    const std::string lower = tmp.sub("D/clips", true).toStdString();
    const std::string upper = tmp.sub("D/CLIPS", true).toStdString();
    const std::string other = tmp.sub("E/clips", true).toStdString();
    // The identity is the last path component exactly as stored; trailing slashes are ignored
    // (321).
    EXPECT_EQ(platform::folderIdentity(lower), "clips");
    EXPECT_EQ(platform::folderIdentity(lower + "//"), "clips");
    // The same name under another parent gives the same identity.
    EXPECT_EQ(platform::folderIdentity(other), "clips");
    EXPECT_EQ(platform::folderIdentity(upper), "CLIPS");
    // "Clips" differs in case from both folders, so it does not exist and gives an empty identity.
    EXPECT_EQ(platform::folderIdentity(tmp.str() + "/D/Clips"), "");  // not there
    EXPECT_EQ(platform::folderIdentity(""), "");
    // The root folder's identity is "/" itself.
    EXPECT_EQ(platform::folderIdentity("/"), "/");
}
