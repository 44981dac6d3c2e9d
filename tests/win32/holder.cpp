// Test helper: holds the file named by its first argument open as a player does (reading and
// writing shared, deleting and renaming not), writes the file named by its second argument once
// it holds it, and holds it until it is ended.

#include <windows.h>

#include <string>

#include "platform/Platform.h"
#include "platform/win32/CodePage.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const HANDLE held = ::CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    const auto ready = platform::win32::fromCodePage(argv[2]);
    if (!ready || !platform::writeFile(*ready, "held")) return 1;
    for (;;) ::Sleep(1000);
}
