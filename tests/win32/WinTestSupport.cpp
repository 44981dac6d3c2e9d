/*
 * Implements the test helpers over Win32 calls and the platform layer, passing paths as UTF-8 and
 * converting to wide text only where a wide Win32 call needs it. TempDir makes a folder named
 * after the process and a per-process counter, clears and creates it, and deletes the whole tree
 * in its destructor. holdOpen joins the other pieces: it starts the built holder program, waits
 * with waitForFile for the ready file the holder writes, and on a timeout ends the holder with
 * killAndWait, so a failed call leaves no holder running.
 */
#include "tests/win32/WinTestSupport.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/Platform.h"
#include "platform/win32/CodePage.h"

namespace wintest {

TempDir::TempDir() {
    // Gives each TempDir of one process its own suffix: in process 4242 the first is "sw test
    // 4242-0" and the next "sw test 4242-1".
    static std::atomic<int> counter{0};
    std::wstring buf(MAX_PATH + 1, L'\0');
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    // The count GetTempPathW returns leaves out the terminating NUL, so resizing to it drops the
    // unused zeros of the buffer.
    buf.resize(n);
    std::string base = platform::win32::utf8FromWide(buf).value_or("C:\\");
    // The temporary path ends with a backslash; dropping it keeps the separator added below from
    // being doubled.
    if (!base.empty() && base.back() == '\\') base.pop_back();
    m_path = base + "\\sw test " + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(counter++);
    // Clearing first means a folder left by an earlier process with the same id and counter brings
    // no stale files into the test.
    platform::deleteTree(m_path);
    platform::makeSurePathExists(m_path);
}

TempDir::~TempDir() {
    platform::deleteTree(m_path);
}

std::string TempDir::sub(const std::string& name, bool mkdir) const {
    const std::string path = m_path + "\\" + name;
    if (mkdir) platform::makeSurePathExists(path);
    return path;
}

bool systemCodePageIsGbk() {
    return ::GetACP() == 936;
}

std::string builtHelper(const std::string& fileName) {
    return platform::programFolder() + "\\" + fileName;
}

std::string stageCopy(const std::string& source, const std::string& folder,
                      const std::string& name) {
    if (!platform::makeSurePathExists(folder)) return {};
    const std::string target = folder + "\\" + name;
    return platform::copyFileReplace(source, target) ? target : std::string();
}

bool waitForFile(const std::string& path) {
    // 12000 rounds of 5 ms make the one minute the header promises.
    for (int i = 0; i < 12000; ++i) {
        if (platform::fileExists(path)) return true;
        ::Sleep(5);
    }
    return false;
}

bool waitForExit(int pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return true;  // gone already
    // Any result other than the process ending within 60000 ms, a timeout or a failed wait, gives
    // false.
    const bool ended = ::WaitForSingleObject(h, 60000) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}

void killAndWait(int pid) {
    // Pid 0 is what holdOpen returns when it did not start a holder, so there is nothing to end.
    if (pid <= 0) return;
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!h) return;
    ::TerminateProcess(h, 1);
    ::WaitForSingleObject(h, 60000);
    ::CloseHandle(h);
}

int holdOpen(const std::string& file, const std::string& folder) {
    const std::string ready = folder + "\\held";
    // Without removing an old ready file, waitForFile could return before this holder holds the
    // file.
    platform::deleteFile(ready);
    int pid = 0;
    // Both paths are quoted because the TempDir paths they come from contain a blank.
    if (platform::startTool(builtHelper("sw_win_holder.exe"), "\"" + file + "\" \"" + ready + "\"",
                            folder, true, &pid) != platform::kShellStarted)
        return 0;
    if (waitForFile(ready)) return pid;
    killAndWait(pid);
    return 0;
}

std::vector<int> pidsNamed(const std::string& name) {
    std::vector<int> pids;
    for (const auto& p : platform::listProcesses())
        if (p.name == name) pids.push_back(p.pid);
    return pids;
}

std::vector<std::string> allEntries(const std::string& dir) {
    std::vector<std::string> names;
    const auto pattern = platform::win32::wideFromUtf8(dir + "\\*");
    WIN32_FIND_DATAW found{};
    // A path the conversion cannot carry is handled like a folder that cannot be searched: the
    // list comes back empty.
    HANDLE find = pattern ? ::FindFirstFileW(pattern->c_str(), &found) : INVALID_HANDLE_VALUE;
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(platform::win32::utf8FromWide(name).value_or("<unreadable>"));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    // The search returns names in whatever order the file system gives, so sorting lets tests
    // compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

bool makeFileWide(const std::string& path) {
    const auto wide = platform::win32::wideFromUtf8(path);
    if (!wide) return false;
    // CREATE_NEW fails when the file already exists, so an existing name gives false instead of
    // being overwritten.
    HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::vector<std::string> readRecords(const std::string& path) {
    const std::string text = platform::readFile(path).value_or("");
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only NUL-ended fields count; text after the last NUL is dropped, so "a\0b\0c" gives
        // {"a", "b"}.
        if (text[i] != '\0') continue;
        fields.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return fields;
}

}  // namespace wintest
