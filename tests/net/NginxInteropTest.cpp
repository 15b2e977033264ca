// ProbeSize and DownloadFile against a real nginx, with the downloaded bytes
// compared to the originals.
#include "net/DownloadFile.h"
#include "net/ProbeSize.h"

#include "tests/net/NetTestFiles.h"
#include "tests/support/ProgressWindow.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct ServedFile {
    const char* name;
    size_t size;
};

const ServedFile kFiles[] = {
    {"empty.bin", 0}, {"one.bin", 1}, {"block.bin", 10240}, {"big.bin", 64u << 20},
};

// Two servers over one folder: the first also answers /moved.bin with a 302
// to block.bin on the second.
class Nginx : public testing::Test {
protected:
    void SetUp() override
    {
        for (const ServedFile& file : kFiles)
            WriteWholeFile(m_root.Path(file.name), PatternBytes(file.size, static_cast<unsigned>(file.size)));
        m_pSecond = std::make_unique<NginxServer>(TestAddress("second"), m_root.Path(""));
        m_pFirst = std::make_unique<NginxServer>(
            TestAddress(), m_root.Path(""),
            "location = /moved.bin { return 302 " + m_pSecond->Url("/block.bin") + "; }");
    }

    TemporaryFolder m_root;
    std::unique_ptr<NginxServer> m_pSecond;
    std::unique_ptr<NginxServer> m_pFirst;
};

TEST_F(Nginx, ProbeGivesEveryFileSize)
{
    for (const ServedFile& file : kFiles)
        EXPECT_EQ(ProbeSize(CString(m_pFirst->Url(std::string("/") + file.name).c_str())),
                  static_cast<LONG>(file.size))
            << file.name;
    EXPECT_EQ(ProbeSize(CString(m_pFirst->Url("/moved.bin").c_str())), 10240);
    // nginx's 404 page has a length of its own; the probe takes it.
    EXPECT_GT(ProbeSize(CString(m_pFirst->Url("/missing.bin").c_str())), 0);
}

TEST_F(Nginx, DownloadGivesEveryFileByteForByte)
{
    ProgressWindow progress;
    CTransferProgress* pState = new CTransferProgress;
    pState->m_hProgress = progress.Handle();
    pState->m_dwStartTick = GetTickCount();
    TemporaryFolder local;
    LONG nExpected = 0;
    for (const ServedFile& file : kFiles) {
        std::string target = local.WindowsPath(std::string(file.name) + ".upt");
        EXPECT_EQ(DownloadFile(CString(m_pFirst->Url(std::string("/") + file.name).c_str()), &pState->m_nDownloaded,
                               CString(target.c_str()), pState),
                  0)
            << file.name;
        EXPECT_TRUE(ReadWholeFile(local.Path(std::string(file.name) + ".upt")) ==
                    PatternBytes(file.size, static_cast<unsigned>(file.size)))
            << file.name;
        nExpected += static_cast<LONG>(file.size);
    }
    EXPECT_EQ(pState->m_nDownloaded, nExpected);

    EXPECT_EQ(DownloadFile(CString(m_pFirst->Url("/moved.bin").c_str()), &pState->m_nDownloaded,
                           CString(local.WindowsPath("moved.upt").c_str()), pState),
              0);
    EXPECT_TRUE(ReadWholeFile(local.Path("moved.upt")) == PatternBytes(10240, 10240));
    EXPECT_EQ(DownloadFile(CString(m_pFirst->Url("/missing.bin").c_str()), &pState->m_nDownloaded,
                           CString(local.WindowsPath("missing.upt").c_str()), pState),
              -1);
    EXPECT_FALSE(FileExists(local.Path("missing.upt")));
    delete pState;
}

}  // namespace
