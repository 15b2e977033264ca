#include "tests/platform/kernel_support.h"

#include "platform/posix/seams.h"

#include <csignal>
#include <map>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

enum class Operation { Delete, Move, MoveReplacing };

enum class Target { None, File, ReadOnlyFile, Directory, RunningExecutable };

struct ReplaceCase {
    const char* name;
    Operation operation;
    Target target;
    BOOL bExpected;
    DWORD dwError;
    // What the target holds afterwards ("<absent>", or the file's content).
    const char* afterTarget;
    bool bSourceRemains;
};

const ReplaceCase kReplaceCases[] = {
    {"DeleteRemovesFile", Operation::Delete, Target::File, TRUE, 0, "<absent>", true},
    {"DeleteOfMissingFileFails", Operation::Delete, Target::None, FALSE, ERROR_FILE_NOT_FOUND, "<absent>", true},
    {"DeleteRefusesReadOnlyFile", Operation::Delete, Target::ReadOnlyFile, FALSE, ERROR_ACCESS_DENIED, "old", true},
    {"DeleteRefusesDirectory", Operation::Delete, Target::Directory, FALSE, ERROR_ACCESS_DENIED, "<directory>", true},
    {"DeleteRefusesRunningExecutable", Operation::Delete, Target::RunningExecutable, FALSE, ERROR_ACCESS_DENIED,
     "<executable>", true},
    {"MoveToFreeNameMovesFile", Operation::Move, Target::None, TRUE, 0, "new", false},
    {"MoveNeverReplacesExistingFile", Operation::Move, Target::File, FALSE, ERROR_ALREADY_EXISTS, "old", true},
    {"MoveNeverReplacesReadOnlyFile", Operation::Move, Target::ReadOnlyFile, FALSE, ERROR_ALREADY_EXISTS, "old",
     true},
    {"MoveReplacingReplacesFile", Operation::MoveReplacing, Target::File, TRUE, 0, "new", false},
    {"MoveReplacingRefusesReadOnlyFile", Operation::MoveReplacing, Target::ReadOnlyFile, FALSE,
     ERROR_ACCESS_DENIED, "old", true},
    {"MoveReplacingRefusesDirectory", Operation::MoveReplacing, Target::Directory, FALSE, ERROR_ACCESS_DENIED,
     "<directory>", true},
    {"MoveReplacingRefusesRunningExecutable", Operation::MoveReplacing, Target::RunningExecutable, FALSE,
     ERROR_ACCESS_DENIED, "<executable>", true},
};

void PrintTo(const ReplaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class KernelFileReplace : public testing::TestWithParam<ReplaceCase> {
protected:
    ~KernelFileReplace() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Starts a copy of sleep from the target path and waits until the kernel
    // shows it running from there.
    void StartExecutableAt(const std::string& hostPath)
    {
        std::string copy = "cp /bin/sleep '" + hostPath + "'";
        ASSERT_EQ(system(copy.c_str()), 0);
        char seconds[] = "30";
        std::string program = hostPath;
        char* argv[] = {&program[0], seconds, nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, hostPath.c_str(), nullptr, nullptr, argv, environ), 0);
        struct stat target;
        ASSERT_EQ(stat(hostPath.c_str(), &target), 0);
        std::string exe = "/proc/" + std::to_string(m_pid) + "/exe";
        for (;;) {
            struct stat running;
            if (stat(exe.c_str(), &running) == 0 && running.st_ino == target.st_ino)
                break;
            usleep(1000);
        }
    }

    pid_t m_pid = 0;
};

TEST_P(KernelFileReplace, GivesWindowsOutcome)
{
    const ReplaceCase& c = GetParam();
    TempDirectory dir;
    WriteHostFile(dir.Host("staged.upt"), "new");
    std::string target = dir.Host("Reader.exe");
    switch (c.target) {
    case Target::None:
        break;
    case Target::File:
        WriteHostFile(target, "old");
        break;
    case Target::ReadOnlyFile:
        WriteHostFile(target, "old");
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        break;
    case Target::Directory:
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        break;
    case Target::RunningExecutable:
        StartExecutableAt(target);
        break;
    }
    std::string staged = dir.Windows("staged.upt");
    std::string windowsTarget = dir.Windows("Reader.exe");

    SetLastError(0);
    BOOL result = c.operation == Operation::Delete ? DeleteFileA(windowsTarget.c_str())
                : c.operation == Operation::Move
                    ? MoveFileA(staged.c_str(), windowsTarget.c_str())
                    : MoveFileExA(staged.c_str(), windowsTarget.c_str(), MOVEFILE_REPLACE_EXISTING);

    EXPECT_EQ(result, c.bExpected);
    if (!c.bExpected) {
        EXPECT_EQ(GetLastError(), c.dwError);
    }
    struct stat info;
    std::string after = ReadHostFile(target);
    if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        after = "<directory>";
    else if (c.target == Target::RunningExecutable && after.size() > 1000)
        after = "<executable>";
    EXPECT_EQ(after, c.afterTarget);
    EXPECT_EQ(HostExists(dir.Host("staged.upt")), c.bSourceRemains);
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelFileReplace, testing::ValuesIn(kReplaceCases),
                         [](const testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

TEST(KernelFiles, RunningExecutableCanBeReplacedOnceItHasEnded)
{
    TempDirectory dir;
    std::string target = dir.Host("Quillo.exe");
    ASSERT_EQ(system(("cp /bin/true '" + target + "'").c_str()), 0);
    std::string program = target;
    char* argv[] = {&program[0], nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, target.c_str(), nullptr, nullptr, argv, environ), 0);
    // Ended but not yet reaped: it no longer holds its image.
    siginfo_t info;
    ASSERT_EQ(waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(DeleteFileA(dir.Windows("Quillo.exe").c_str()));
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(HostExists(target));
}

TEST(KernelFiles, AttributesTellAbsentDirectoryAndReadOnly)
{
    TempDirectory dir;
    ASSERT_EQ(mkdir(dir.Host("Bin").c_str(), 0755), 0);
    WriteHostFile(dir.Host("a.txt"), "x");

    EXPECT_EQ(GetFileAttributesA(dir.Windows("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(dir.Windows("nowhere\\missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(dir.Windows("Bin\\").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    DWORD file = GetFileAttributesA(dir.Windows("a.txt").c_str());
    ASSERT_NE(file, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(file & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);

    ASSERT_TRUE(SetFileAttributesA(dir.Windows("a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(GetFileAttributesA(dir.Windows("a.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(DeleteFileA(dir.Windows("a.txt").c_str()));
    ASSERT_TRUE(SetFileAttributesA(dir.Windows("a.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(dir.Windows("a.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(DeleteFileA(dir.Windows("a.txt").c_str()));
}

TEST(KernelFiles, CreateDirectoryMakesOneLevelOnly)
{
    TempDirectory dir;
    EXPECT_TRUE(CreateDirectoryA(dir.Windows("Plus\\").c_str(), nullptr));
    EXPECT_NE(GetFileAttributesA(dir.Windows("Plus").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(CreateDirectoryA(dir.Windows("Plus").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA(dir.Windows("a\\b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    // A file in the way of the directory, as a stray "Bin" file would be.
    WriteHostFile(dir.Host("Bin"), "x");
    EXPECT_FALSE(CreateDirectoryA(dir.Windows("Bin\\").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
}

TEST(KernelFiles, CodePageNamesReachTheFileSystemAsUtf8)
{
    TempDirectory dir;
    // "誠" is 0xD5 0x5C in code page 936: its second byte is a backslash.
    std::string name = "誠升级.txt";
    ASSERT_EQ(name.substr(0, 2), "\xD5\x5C");
    HANDLE file = CreateFileA(dir.Windows(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(HostExists(dir.Host() + "/\xE8\xAA\xA0\xE5\x8D\x87\xE7\xBA\xA7.txt"));
}

TEST(KernelFiles, HandleReadsWritesSeeksAndTruncates)
{
    TempDirectory dir;
    std::string path = dir.Windows("data.bin");
    WriteHostFile(dir.Host("data.bin"), "previous content");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "6789");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
    ASSERT_TRUE(SetEndOfFile(file));
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(file, &high), 3u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(ReadHostFile(dir.Host("data.bin")), "012");

    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(KernelFiles, DispositionsFollowWindows)
{
    TempDirectory dir;
    std::string path = dir.Windows("f.txt");
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    WriteFile(file, "kept", 4, nullptr, nullptr);
    CloseHandle(file);

    file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    CloseHandle(file);
    EXPECT_EQ(ReadHostFile(dir.Host("f.txt")), "kept");

    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);

    ASSERT_EQ(chmod(dir.Host("f.txt").c_str(), 0444), 0);
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadHostFile(dir.Host("f.txt")), "kept");
}

// Windows opens a folder only when asked for backup semantics; the handle
// flushes the names the folder holds.
TEST(KernelFiles, FolderOpensOnlyWithBackupSemanticsAndFlushes)
{
    TempDirectory dir;
    ASSERT_TRUE(CreateDirectoryA(dir.Windows("Bin").c_str(), nullptr));
    std::string folder = dir.Windows("Bin\\");
    EXPECT_EQ(CreateFileA(folder.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    HANDLE handle = CreateFileA(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FlushFileBuffers(handle));
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(CreateFileA(dir.Windows("Plus\\").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST(KernelFiles, InjectedWriteFaultFailsOnlyTheChosenWrite)
{
    TempDirectory dir;
    HANDLE file = CreateFileA(dir.Windows("out").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    TolvaneSetFileFault(TOLVANE_FAULT_WRITE_FILE, 2, ERROR_DISK_FULL, false);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "a", 1, &written, nullptr));
    EXPECT_FALSE(WriteFile(file, "b", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(WriteFile(file, "c", 1, &written, nullptr));
    TolvaneSetFileFault(TOLVANE_FAULT_WRITE_FILE, 0, 0, false);
    CloseHandle(file);
    EXPECT_EQ(ReadHostFile(dir.Host("out")), "ac");
}

}  // namespace

namespace {

TEST(KernelFiles, HardLinkKeepsTheOldFileWhileItsNameIsReplaced)
{
    TempDirectory dir;
    WriteHostFile(dir.Host("a.txt"), "old");
    WriteHostFile(dir.Host("a.txt.upt"), "new");
    ASSERT_TRUE(CreateHardLinkA(dir.Windows("a.txt.upb").c_str(), dir.Windows("a.txt").c_str(), nullptr));
    ASSERT_TRUE(MoveFileExA(dir.Windows("a.txt.upt").c_str(), dir.Windows("a.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHostFile(dir.Host("a.txt")), "new");
    EXPECT_EQ(ReadHostFile(dir.Host("a.txt.upb")), "old");

    EXPECT_FALSE(CreateHardLinkA(dir.Windows("a.txt.upb").c_str(), dir.Windows("a.txt").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateHardLinkA(dir.Windows("b.upb").c_str(), dir.Windows("missing").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // A volume without hard links, as the tests choose it.
    TolvaneSetFileFault(TOLVANE_FAULT_CREATE_HARD_LINK, 1, ERROR_INVALID_FUNCTION, false);
    EXPECT_FALSE(CreateHardLinkA(dir.Windows("b.upb").c_str(), dir.Windows("a.txt").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(HostExists(dir.Host("b.upb")));
    TolvaneSetFileFault(TOLVANE_FAULT_CREATE_HARD_LINK, 0, 0, false);
}

TEST(KernelFiles, RunningProgramCannotBeOpenedForWriting)
{
    TempDirectory dir;
    std::string target = dir.Host("Viewer");
    ASSERT_EQ(system(("cp /bin/sleep '" + target + "'").c_str()), 0);
    std::string program = target;
    std::string seconds = "5";
    char* argv[] = {&program[0], &seconds[0], nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, target.c_str(), nullptr, nullptr, argv, environ), 0);
    EXPECT_EQ(CreateFileA(dir.Windows("Viewer").c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(KernelFiles, FolderListingNamesEveryEntryWithItsAttributes)
{
    TempDirectory dir;
    ASSERT_EQ(mkdir(dir.Host("Bin").c_str(), 0755), 0);
    WriteHostFile(dir.Host("a.txt"), "x");
    // "说明.txt" in code page 936, UTF-8 on the host.
    const std::string chinese = "\xCB\xB5\xC3\xF7.txt";
    WriteHostFile(TolvaneHostPath(dir.Windows(chinese).c_str()), "y");
    std::map<std::string, DWORD> entries;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(dir.Windows("*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        entries[data.cFileName] = data.dwFileAttributes;
    } while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    // Names come in code page 936, as every path of this layer.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries["Bin"] & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(entries["a.txt"], GetFileAttributesA(dir.Windows("a.txt").c_str()));
    EXPECT_EQ(entries.count(chinese), 1u);
    EXPECT_EQ(entries.count("."), 1u);

    EXPECT_EQ(FindFirstFileA(dir.Windows("Plus\\*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA(dir.Windows("a*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

}  // namespace
