// The disk of the README's worked example, planted for the README examples'
// runner (tools/readme-examples.py): an XP installation whose system folder
// holds a running trojan's file, whose SOFTWARE hive starts it and whose
// SYSTEM hive registers it as a service in both control sets, with one
// user's profile, beside a few ordinary files.
//   readme_plant ROOT
#include "rescue/tests/hive_fixture.h"
#include "rescue/tests/rescue_fixture.h"
#include "tests/support/sample_bytes.h"

#include <cstdio>
#include <string>
#include <vector>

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
    const std::string systemHive = system + "/config/system";
    const std::string profile = root + "/Documents and Settings/alice";
    MakeFolders(profile);
    const std::string userHive = profile + "/NTUSER.DAT";
    // Named lists: GCC 12 mistakes temporaries in one long condition for
    // uninitialised ones.
    const std::vector<TestValue> run = {{"vexsvc", "C:\\WINDOWS\\system32\\vexsvc.exe"}};
    const std::vector<TestValue> service = {{"ImagePath", "\\SystemRoot\\system32\\vexsvc.exe", 2}};
    const std::vector<TestValue> userRun = {{"ctfmon", "C:\\WINDOWS\\system32\\ctfmon.exe"}};
    bool planted =
        WriteFile(system + "/vexsvc.exe", scx::test::BuildSample(1, scx::test::SampleKind::Exact, SampleMachine::I386)) &&
        WriteFile(system + "/notepad.exe", scx::test::BuildCleanProgram(8192, SampleMachine::I386)) &&
        WriteText(system + "/drivers/etc/hosts", "127.0.0.1       localhost\r\n") &&
        WriteMinimalHive(hive) && AddValues(hive, "Microsoft\\Windows\\CurrentVersion\\Run", run) &&
        WriteMinimalHive(systemHive) && AddValues(systemHive, "ControlSet001\\Services\\vexsvc", service) &&
        AddValues(systemHive, "ControlSet002\\Services\\vexsvc", service) &&
        WriteMinimalHive(userHive) && AddValues(userHive, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", userRun);
    if (!planted) {
        fprintf(stderr, "readme_plant: could not plant the disk at %s\n", root.c_str());
        return 1;
    }
    return 0;
}
