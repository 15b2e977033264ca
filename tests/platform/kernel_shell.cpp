#include "tests/platform/kernel_support.h"

#include <cstring>
#include <dirent.h>

namespace {

void WriteScript(const std::string& hostPath, const std::string& body)
{
    WriteHostFile(hostPath, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(hostPath.c_str(), 0755), 0);
}

// Waits, within the test's own time limit, for a file the started program
// writes last.
std::string AwaitFile(const std::string& hostPath)
{
    while (!HostExists(hostPath + ".done"))
        usleep(5000);
    return ReadHostFile(hostPath);
}

bool HasZombieChild()
{
    DIR* processes = opendir("/proc");
    bool found = false;
    while (struct dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::string stat = ReadHostFile(std::string("/proc/") + entry->d_name + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state;
        int parent;
        if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid() && state == 'Z')
            found = true;
    }
    closedir(processes);
    return found;
}

TEST(KernelShell, StartedProgramOutlivesItsStarter)
{
    TempDirectory dir;
    std::string marker = dir.Host("marker");
    // The program waits for its starter to be gone, then reports.
    WriteScript(dir.Host("Quillo.exe"), "while kill -0 \"$1\" 2>/dev/null; do sleep 0.05; done\n"
                                        "echo outlived > '" + marker + "'\n"
                                        "touch '" + marker + ".done'\n");
    // The starter passes its own process id as the parameter and ends.
    setenv("TOLVANE_LAUNCH_FILE", dir.Windows("Quillo.exe").c_str(), 1);
    std::string output = RunChild(SelfHostPath(), "launch", "");
    EXPECT_GT(atoi(output.c_str()), 32) << output;
    EXPECT_EQ(AwaitFile(marker), "outlived\n");
}

TEST(KernelShell, ParametersAreSplitAndDirectoryIsUsed)
{
    TempDirectory dir;
    ASSERT_EQ(mkdir(dir.Host("work").c_str(), 0755), 0);
    std::string marker = dir.Host("marker");
    WriteScript(dir.Host("show.sh"), "echo \"$#:$1:$2:$(pwd)\" > '" + marker + "'\ntouch '" + marker + ".done'\n");
    HINSTANCE result = ShellExecuteA(nullptr, "open", dir.Windows("show.sh").c_str(), "first  \"second one\"",
                                     dir.Windows("work").c_str(), SW_SHOW);
    EXPECT_GT((INT_PTR)result, 32);
    EXPECT_EQ(AwaitFile(marker), "2:first:second one:" + dir.Host("work") + "\n");
}

TEST(KernelShell, EndedProgramLeavesNoZombie)
{
    TempDirectory dir;
    std::string marker = dir.Host("marker");
    WriteScript(dir.Host("quick.sh"), "echo ran > '" + marker + "'\ntouch '" + marker + ".done'\n");
    HINSTANCE result = ShellExecuteA(nullptr, "open", dir.Windows("quick.sh").c_str(), "", "", SW_SHOW);
    EXPECT_GT((INT_PTR)result, 32);
    EXPECT_EQ(AwaitFile(marker), "ran\n");
    // The reaper takes it soon after it ends.
    while (HasZombieChild())
        usleep(5000);
}

TEST(KernelShell, ProgramThatCannotStartGivesSmallResult)
{
    TempDirectory dir;
    WriteHostFile(dir.Host("plain.txt"), "not a program");
    const struct {
        std::string file;
        INT_PTR expected;
    } cases[] = {
        {dir.Windows("missing.exe"), 2},
        {dir.Windows("nowhere\\missing.exe"), 2},
        {dir.Windows("plain.txt"), 5},
    };
    for (const auto& c : cases) {
        HINSTANCE result = ShellExecuteA(nullptr, "open", c.file.c_str(), "", "", SW_SHOW);
        EXPECT_EQ((INT_PTR)result, c.expected) << c.file;
    }
}

}  // namespace
