// Local files for the transport tests: a private temporary folder, the
// Windows form of its paths that the application takes, and whole-file reads.
#pragma once

#include "tests/support/ServerProcess.h"

#include <string>

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The file system's form ("/tmp/...").
    std::string Path(const std::string& name) const { return m_strPath + "/" + name; }
    // The form the application passes to the platform ("\tmp\...").
    std::string WindowsPath(const std::string& name) const;

private:
    std::string m_strPath;
};

bool FileExists(const std::string& path);
// ReadWholeFile (tests/support/ServerProcess.h) reads them back.
void WriteWholeFile(const std::string& path, const std::string& bytes);
