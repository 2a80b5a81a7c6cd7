// What the README examples' runner (tools/readme-examples.py) cannot do from
// Linux in the Wine prefix: write a fixture sample, and hold a file open so
// that no other program may open it.
//   helper plant PATH RECORD          a sample of RECORD at PATH (folders made)
//   helper hold PATH READY RELEASE [read]
//                                     PATH (made at a record's length, not
//                                     infected, when missing) held open with no
//                                     sharing, or with reading shared only (it
//                                     can be checked but not removed); READY is
//                                     made once it is held, and the hold ends
//                                     when RELEASE appears
#include "tests/support/samples.h"
#include "tests/support/scratch.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace scx::test;

namespace {

std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

int Plant(const std::string& path, int record, SampleKind kind)
{
    if (!MakeDirs(Parent(path)) || !WriteSample(path, record, kind)) {
        fprintf(stderr, "could not write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

int Hold(const std::string& path, const std::string& ready, const std::string& release, DWORD share)
{
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && Plant(path, 1, SampleKind::PatternByteChanged))
        return 1;
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "could not open %s (error %lu)\n", path.c_str(), GetLastError());
        return 1;
    }
    HANDLE mark = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (mark == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(mark);
    while (GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(20);
    CloseHandle(held);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "plant") == 0)
        return Plant(argv[2], atoi(argv[3]), SampleKind::Exact);
    if ((argc == 5 || (argc == 6 && strcmp(argv[5], "read") == 0)) && strcmp(argv[1], "hold") == 0)
        return Hold(argv[2], argv[3], argv[4], argc == 6 ? FILE_SHARE_READ : 0);
    fprintf(stderr, "usage: helper plant PATH RECORD | helper hold PATH READY RELEASE [read]\n");
    return 2;
}
