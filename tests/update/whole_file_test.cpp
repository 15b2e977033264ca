// The updater's own files are replaced whole or not at all, and a file held
// for a moment by another program is waited for instead of failing the
// installation.
#include "update/WholeFile.h"

#include "platform/posix/seams.h"
#include "tests/update/signed_release_key.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace {

// Runs whole-file writes and copies in a fresh temporary directory while injected faults make
// chosen file operations fail. After each call the tests compare the returned result and the
// target's bytes, and mostly also that no ".tmp" file remains. The target starts as "old bytes",
// so a failed replacement must leave exactly that. Armed faults live outside the fixture, so they
// are cleared before they can reach another case or test.
class WholeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array.
        char szTemplate[] = "/tmp/tolvane-whole-XXXXXX";
        m_strDir = std::string(mkdtemp(szTemplate)) + "/";
        WriteTestFile(Path(), "old bytes");
    }
    void TearDown() override
    {
        for (int i = 0; i < TOLVANE_FAULT_OPERATION_COUNT; i++)
            TolvaneSetFileFault(static_cast<TolvaneFileOperation>(i), 0, 0, false);
        system(("rm -rf " + m_strDir).c_str());
    }
    std::string Path() const { return m_strDir + "target"; }
    std::string Temporary() const { return Path() + ".tmp"; }

    std::string m_strDir;
};

// One row of the write test; TOLVANE_FAULT_OPERATION_COUNT as the operation means that no fault is
// armed.
struct FaultCase {
    const char* name;
    TolvaneFileOperation operation;
    DWORD dwError;
    bool bPersist;
    bool bWritten;
};

TEST_F(WholeFile, WriteReplacesWholeOrLeavesTheOldFile)
{
    const FaultCase cases[] = {
        {"NoFault", TOLVANE_FAULT_OPERATION_COUNT, 0, false, true},
        {"HeldOnceIsWaitedFor", TOLVANE_FAULT_MOVE_FILE, ERROR_SHARING_VIOLATION, false, true},
        {"LockedOnceIsWaitedFor", TOLVANE_FAULT_MOVE_FILE, ERROR_LOCK_VIOLATION, false, true},
        {"DeniedOnceIsWaitedFor", TOLVANE_FAULT_MOVE_FILE, ERROR_ACCESS_DENIED, false, true},
        {"HeldThroughoutFails", TOLVANE_FAULT_MOVE_FILE, ERROR_SHARING_VIOLATION, true, false},
        {"OtherMoveErrorIsNotRetried", TOLVANE_FAULT_MOVE_FILE, ERROR_NOT_SAME_DEVICE, false, false},
        {"DiskFullFails", TOLVANE_FAULT_WRITE_FILE, ERROR_DISK_FULL, false, false},
        {"TemporaryNotCreatedFails", TOLVANE_FAULT_CREATE_FILE, ERROR_ACCESS_DENIED, false, false},
    };
    for (const FaultCase& c : cases) {
        WriteTestFile(Path(), "old bytes");
        if (c.operation != TOLVANE_FAULT_OPERATION_COUNT)
            TolvaneSetFileFault(c.operation, 1, c.dwError, c.bPersist);
        // The embedded zero byte proves that the size counts, not the terminator: sizeof is 10, so
        // 9 bytes are written, where a string length would stop at 3.
        const char kNew[] = "new\0bytes";
        bool bWritten = WriteWholeFile(Path().c_str(), ".tmp", kNew, sizeof kNew - 1);
        if (c.operation != TOLVANE_FAULT_OPERATION_COUNT)
            TolvaneSetFileFault(c.operation, 0, 0, false);
        EXPECT_EQ(bWritten, c.bWritten) << c.name;
        EXPECT_EQ(ReadTestFile(Path()), c.bWritten ? std::string(kNew, sizeof kNew - 1) : "old bytes") << c.name;
        // Nothing is ever left beside it.
        EXPECT_EQ(GetFileAttributesA(Temporary().c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
    }
}

TEST_F(WholeFile, CopyIsWholeAndWaitsForAHeldSource)
{
    std::string strSource = m_strDir + "source";
    // More than one block of the copy.
    std::string bytes;
    // The pattern repeats every 251 bytes, a prime, so blocks of a power-of-two size start at
    // different values and a lost or swapped block shows up in the comparison.
    for (int i = 0; i < 200000; i++)
        bytes += static_cast<char>(i * 7 % 251);
    WriteTestFile(strSource, bytes);
    TolvaneSetFileFault(TOLVANE_FAULT_CREATE_FILE, 1, ERROR_SHARING_VIOLATION, false);
    EXPECT_TRUE(CopyWholeFile(strSource.c_str(), Path().c_str(), ".tmp"));
    EXPECT_EQ(ReadTestFile(Path()), bytes);
    EXPECT_EQ(GetFileAttributesA(Temporary().c_str()), INVALID_FILE_ATTRIBUTES);

    // The successful copy replaced the target, so the old content is put back before the failing
    // ones.
    WriteTestFile(Path(), "old bytes");
    // Failing the second write leaves a partly filled temporary file, which must neither replace
    // the target nor remain.
    TolvaneSetFileFault(TOLVANE_FAULT_WRITE_FILE, 2, ERROR_DISK_FULL, false);
    EXPECT_FALSE(CopyWholeFile(strSource.c_str(), Path().c_str(), ".tmp"));
    EXPECT_EQ(ReadTestFile(Path()), "old bytes");
    EXPECT_EQ(GetFileAttributesA(Temporary().c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_FALSE(CopyWholeFile((m_strDir + "missing").c_str(), Path().c_str(), ".tmp"));
    EXPECT_EQ(ReadTestFile(Path()), "old bytes");
}

}  // namespace
