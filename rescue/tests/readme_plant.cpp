// The disk of the README's worked example, planted for the README examples'
// runner (tools/readme-examples.py): an XP installation whose system folder
// holds a running trojan's file and whose SOFTWARE hive starts it, beside a
// few ordinary files.
//   readme_plant ROOT
#include "rescue/tests/hive_fixture.h"
#include "rescue/tests/rescue_fixture.h"
#include "tests/support/sample_bytes.h"

#include <cstdio>
#include <string>

using namespace scx::rescue_test;
using scx::test::SampleMachine;

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: readme_plant ROOT\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string system = root + "/WINDOWS/system32";
    MakeFolders(system + "/config");
    MakeFolders(system + "/drivers/etc");
    const std::string hive = system + "/config/software";
    bool planted =
        WriteFile(system + "/vexsvc.exe", scx::test::BuildSample(1, scx::test::SampleKind::Exact, SampleMachine::I386)) &&
        WriteFile(system + "/notepad.exe", scx::test::BuildCleanProgram(8192, SampleMachine::I386)) &&
        WriteText(system + "/drivers/etc/hosts", "127.0.0.1       localhost\r\n") &&
        WriteMinimalHive(hive) &&
        AddValues(hive, "Microsoft\\Windows\\CurrentVersion\\Run", {{"vexsvc", "C:\\WINDOWS\\system32\\vexsvc.exe"}});
    if (!planted) {
        fprintf(stderr, "readme_plant: could not plant the disk at %s\n", root.c_str());
        return 1;
    }
    return 0;
}
