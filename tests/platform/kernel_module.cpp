#include "tests/platform/kernel_support.h"

#include "platform/posix/process.h"

#include <cstring>

namespace {

TEST(KernelModule, PathIsTheExecutableInWindowsForm)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, strlen(path));
    EXPECT_EQ(path[0], '\\');
    EXPECT_EQ(strchr(path, '/'), nullptr);
    EXPECT_EQ(std::string(path), TolvaneWindowsPath(SelfHostPath()));
    EXPECT_EQ(TolvaneHostPath(path), SelfHostPath());
}

TEST(KernelModule, HostFolderNamesMustMapBackToThemselves)
{
    struct Case {
        const char* hostPath;
        bool roundTrips;
    };
    const Case cases[] = {
        {"/tmp/install/Update", true},
        {u8"/tmp/阅读器/Update", true},
        {"/tmp/in\\stall/Update", false},   // the Windows side sees two folders
        {u8"/tmp/📚/Update", false},  // no code page 936 form
        {"/tmp/\xB0\xA1/Update", false},     // code page 936 bytes, not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.roundTrips, TolvaneHostPathRoundTrips(c.hostPath)) << c.hostPath;
}

TEST(KernelModule, ShortBufferGetsTruncatedTextAndItsSize)
{
    char full[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, full, sizeof(full));
    ASSERT_GT(length, 4u);
    // Sizes around the text's own length: one byte short, exactly without
    // the zero, and with room for it.
    const DWORD sizes[] = {1, length - 1, length, length + 1};
    for (DWORD size : sizes) {
        SCOPED_TRACE(size);
        char buffer[MAX_PATH + 1];
        memset(buffer, '#', sizeof(buffer));
        SetLastError(0);
        DWORD result = GetModuleFileNameA(nullptr, buffer, size);
        if (size > length) {
            EXPECT_EQ(result, length);
            EXPECT_STREQ(buffer, full);
        } else {
            EXPECT_EQ(result, size);
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
            EXPECT_EQ(std::string(buffer), std::string(full, size - 1));
        }
        EXPECT_EQ(buffer[size], '#');
    }
}

TEST(KernelModule, FolderWithBackslashTrailByteKeepsItsSeparators)
{
    TempDirectory dir;
    // "誠" is 0xD5 0x5C in code page 936.
    std::string folder = "阅读器誠";
    ASSERT_EQ(folder.substr(folder.size() - 2), "\xD5\x5C");
    std::string hostFolder = dir.Host(folder);
    ASSERT_EQ(mkdir(hostFolder.c_str(), 0755), 0);
    std::string program = hostFolder + "/Update";
    ASSERT_EQ(system(("cp '" + SelfHostPath() + "' '" + program + "'").c_str()), 0);
    WriteHostFile(hostFolder + "/Config.ini", "[Info]\r\nVer=2.0.3\r\n");

    std::string output = RunChild(program, "module", "");

    std::string expectedPath = dir.Windows(folder) + "\\Update";
    EXPECT_EQ(output, expectedPath + "\n2.0.3\n");
}

struct CommandLineCase {
    std::vector<const char*> argv;
    const char* expected;
};

const CommandLineCase kCommandLineCases[] = {
    {{"Update", "2.1.0"}, "Update 2.1.0"},
    {{"Update"}, "Update"},
    {{"/opt/Tolvane Reader/Update", "2.1.0 "}, "\"/opt/Tolvane Reader/Update\" 2.1.0 "},
    {{"Update", "\"2.1\""}, "Update \"2.1\""},
    {{"Update", "2.1", "beta"}, "Update 2.1 beta"},
};

TEST(KernelCommandLine, JoinsRecordedArgumentsRaw)
{
    for (const CommandLineCase& c : kCommandLineCases) {
        std::vector<char*> argv;
        for (const char* argument : c.argv)
            argv.push_back(const_cast<char*>(argument));
        TolvaneRecordArguments((int)argv.size(), argv.data());
        EXPECT_STREQ(GetCommandLineA(), c.expected);
    }
}

TEST(KernelCommandLine, UnrecordedComesFromTheProcess)
{
    std::string output = RunChild(SelfHostPath(), "command-line", "2.1  beta' '");
    EXPECT_EQ(output, SelfHostPath() + " 2.1 beta \n");
}

}  // namespace
