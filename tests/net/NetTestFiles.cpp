#include "tests/net/NetTestFiles.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TemporaryFolder::TemporaryFolder()
{
    char pattern[] = "/tmp/tolvane-net-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("TemporaryFolder: mkdtemp failed");
    m_strPath = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_strPath, ignored);
}

std::string TemporaryFolder::WindowsPath(const std::string& name) const
{
    std::string path = Path(name);
    for (char& ch : path) {
        if (ch == '/')
            ch = '\\';
    }
    return path;
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
