/*
 * Makes rename, renameat2 and link fail on demand in tests. Each __wrap_ function takes the C
 * library call's place at link time and asks refused() about the source path. It then either
 * returns -1 with errno EACCES or passes the call to its __real_ counterpart. refuseMovesOf sets
 * the tail under the mutex and zeroes the atomic count that refusedCount reads.
 */
#include "tests/support/RenameFaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
std::string g_tail;
std::atomic<int> g_refused{0};

bool refused(const char* from) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_tail.empty() || !from) return false;
    const std::size_t n = std::strlen(from);
    // A plain suffix test: with tail "a.mp4", "/x/ba.mp4" is refused too, and a path shorter than
    // the tail never is.
    if (n < g_tail.size() || g_tail.compare(0, g_tail.size(), from + n - g_tail.size()) != 0)
        return false;
    ++g_refused;
    errno = EACCES;
    return true;
}

}  // namespace

namespace renamefaults {

void refuseMovesOf(const std::string& tail) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_tail = tail;
    g_refused = 0;
}

int refusedCount() {
    return g_refused;
}

}  // namespace renamefaults

extern "C" {
int __real_renameat2(int, const char*, int, const char*, unsigned);
int __real_rename(const char*, const char*);
int __real_link(const char*, const char*);

int __wrap_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    return refused(from) ? -1 : __real_renameat2(fromDir, from, toDir, to, flags);
}
int __wrap_rename(const char* from, const char* to) {
    return refused(from) ? -1 : __real_rename(from, to);
}
int __wrap_link(const char* from, const char* to) {
    return refused(from) ? -1 : __real_link(from, to);
}
}
