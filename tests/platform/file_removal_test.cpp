// Removing a file through the handle it was opened with, by both calls that
// can do it: kernel32's (Vista on) and ntdll's (NT 4, 2000 and XP, whose
// status codes must come back as the usual errors).
#include "platform/file_removal.h"
#include "platform/handle_guard.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

using namespace scx::test;

namespace {

// name becomes the test suffix. call picks which handle-information call every removal step in
// that run goes through.
struct CallCase {
    const char* name;
    HandleInfoCall call;
};

class FileRemoval : public ::testing::TestWithParam<CallCase> {
protected:
    // The chosen call is set for the whole process. TearDown must put kNewest back, or later tests
    // would silently keep using the ntdll call.
    void SetUp() override
    {
        ASSERT_TRUE(RemovalByHandleAvailable());
        UseHandleInfoCall(GetParam().call);
        dir_ = MakeScratchSubdir("fr");
    }
    void TearDown() override
    {
        UseHandleInfoCall(HandleInfoCall::kNewest);
        RemoveTree(dir_);
    }
    std::string dir_;
};

TEST_P(FileRemoval, ReadOnlyFileGoesOnlyOnceItsMarkIsCleared)
{
    // The file is made read-only and hidden. openedFor starts at kReading, so the expected
    // kRemoval proves the open really chose removal rights despite the read-only mark.
    const std::string path = dir_ + "\\ro.exe";
    ASSERT_TRUE(WriteText(path, "x"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    OpenedFor openedFor = OpenedFor::kReading;
    HandleGuard file(OpenMatchedFileLong(path.c_str(), &openedFor));
    ASSERT_TRUE(file.valid()) << GetLastError();
    EXPECT_EQ(int(OpenedFor::kRemoval), int(openedFor));

    // While the read-only mark stands, deletion fails with ERROR_ACCESS_DENIED. On the ntdll call
    // this checks that its status code is turned into that usual error.
    EXPECT_FALSE(DeleteByHandle(file.get()));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    // The attributes are replaced, not added to: only ARCHIVE remains, which clears both read-only
    // and hidden, as the next line confirms.
    ASSERT_TRUE(SetAttributesByHandle(file.get(), FILE_ATTRIBUTE_ARCHIVE)) << GetLastError();
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(path.c_str()));
    EXPECT_TRUE(DeleteByHandle(file.get())) << GetLastError();
    // The file is checked only after Close, because a deletion set through a handle completes once
    // the handle is closed.
    file.Close();
    EXPECT_FALSE(FileExists(path));
}

// Held by another handle without delete sharing: still read, never deleted.
TEST_P(FileRemoval, FileHeldWithoutDeleteSharingIsOpenedForReadingOnly)
{
    const std::string path = dir_ + "\\held.exe";
    ASSERT_TRUE(WriteText(path, "held"));
    // This handle shares reading only, with no delete sharing. An open asking for delete access
    // cannot succeed, so the matched open must fall back to reading. openedFor starts at kRemoval
    // so that the downgrade shows.
    HandleGuard held(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    OpenedFor openedFor = OpenedFor::kRemoval;
    HandleGuard file(OpenMatchedFileLong(path.c_str(), &openedFor));
    ASSERT_TRUE(file.valid()) << GetLastError();
    EXPECT_EQ(int(OpenedFor::kReading), int(openedFor));
    char bytes[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr));
    EXPECT_EQ("held", std::string(bytes, got));
    // A handle opened for reading alone cannot delete.
    EXPECT_FALSE(DeleteByHandle(file.get()));
    file.Close();
    held.Close();
    EXPECT_TRUE(FileExists(path));
}

// The file a handle was opened on, against what stands at its name later.
TEST_P(FileRemoval, IdentityTellsTheOpenFileFromOneAtItsNameNow)
{
    // Identity is taken from the open handle and from the name's current entry; the two agree at
    // first. After the folder is moved away, the open file stays in box.moved, and a new file
    // written at the same path must compare as different.
    const std::string box = dir_ + "\\box";
    ASSERT_TRUE(MakeDirs(box));
    const std::string path = box + "\\vex.exe";
    ASSERT_TRUE(WriteText(path, "matched"));
    OpenedFor openedFor = OpenedFor::kReading;
    HandleGuard file(OpenMatchedFileLong(path.c_str(), &openedFor));
    ASSERT_TRUE(file.valid());
    FileIdentity opened = {}, atName = {};
    ASSERT_TRUE(IdentityOf(file.get(), &opened));
    ASSERT_TRUE(IdentityOfEntry(path.c_str(), &atName));
    EXPECT_TRUE(SameFile(opened, atName));

    if (!MoveFileA(box.c_str(), (box + ".moved").c_str()))
        GTEST_SKIP() << "this system refuses to rename a folder while a file in it is open";
    ASSERT_TRUE(MakeDirs(box));
    ASSERT_TRUE(WriteText(path, "decoy"));
    ASSERT_TRUE(IdentityOfEntry(path.c_str(), &atName));
    EXPECT_FALSE(SameFile(opened, atName));
}

TEST_P(FileRemoval, FolderIsNoFileToMatch)
{
    OpenedFor openedFor = OpenedFor::kReading;
    // A folder is refused, and so is a missing file. Only the second call's error is checked, and
    // it must be ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenMatchedFileLong(dir_.c_str(), &openedFor));
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenMatchedFileLong((dir_ + "\\absent.exe").c_str(), &openedFor));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

// Every test above runs twice, once per handle-information call.
INSTANTIATE_TEST_SUITE_P(Calls, FileRemoval,
                         ::testing::Values(CallCase{"Kernel32", HandleInfoCall::kNewest},
                                           CallCase{"Ntdll", HandleInfoCall::kNtdll}),
                         [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

} // namespace
