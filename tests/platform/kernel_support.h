// Small helpers for the kernel service tests: a scratch directory, host-side
// file access, and running this test program again as a child in one of the
// modes of kernel_child.cpp.
#pragma once

#include "platform/posix/paths.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDirectory {
public:
    TempDirectory()
    {
        char pattern[] = "/tmp/tolvane-kernel-XXXXXX";
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_strHost = made != nullptr ? made : "/tmp";
    }
    ~TempDirectory()
    {
        std::string command = "chmod -R u+w '" + m_strHost + "' && rm -rf '" + m_strHost + "'";
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << m_strHost;
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // The host name (UTF-8, slashes) of an entry; name is in code page 936.
    std::string Host(const std::string& name = std::string()) const
    {
        return name.empty() ? m_strHost : m_strHost + "/" + TolvaneHostPath(name.c_str());
    }
    // The Windows path of an entry, as the application would hold it.
    std::string Windows(const std::string& name = std::string()) const
    {
        std::string path = TolvaneWindowsPath(m_strHost);
        return name.empty() ? path : path + "\\" + name;
    }

private:
    std::string m_strHost;
};

inline void WriteHostFile(const std::string& hostPath, const std::string& content)
{
    FILE* file = fopen(hostPath.c_str(), "wb");
    ASSERT_NE(file, nullptr) << hostPath;
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
}

// The file's content, or "<absent>".
inline std::string ReadHostFile(const std::string& hostPath)
{
    FILE* file = fopen(hostPath.c_str(), "rb");
    if (file == nullptr)
        return "<absent>";
    std::string content;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        content.append(buffer, got);
    fclose(file);
    return content;
}

inline bool HostExists(const std::string& hostPath)
{
    struct stat info;
    return lstat(hostPath.c_str(), &info) == 0;
}

// Runs a program (this test binary or a copy of it) with TOLVANE_KERNEL_CHILD
// set to the mode, and returns what it printed. The exit status goes to
// *status when asked for.
inline std::string RunChild(const std::string& program, const std::string& mode, const std::string& arguments,
                            int* status = nullptr)
{
    std::string command = "TOLVANE_KERNEL_CHILD='" + mode + "' '" + program + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "<not started>";
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    int result = pclose(pipe);
    if (status != nullptr)
        *status = result;
    return output;
}

// The path of the running test program.
inline std::string SelfHostPath()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, (size_t)length) : std::string();
}
