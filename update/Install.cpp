#include "update/InstallDirectory.h"
#include "update/Stages.h"

namespace {

// How long the installation waits for the reader that was asked to quit.
const DWORD kReaderQuitTimeoutMs = 10000;

bool EndsWith(const CString& strName, const char* pszEnding)
{
    CString strEnding = pszEnding;
    return strName.Right(strEnding.GetLength()) == strEnding;
}

void EnsureDirectory(const CString& strDirectory)
{
    DWORD dwAttributes = GetFileAttributesA(strDirectory);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        CreateDirectoryA(strDirectory, NULL);
}

}  // namespace

CString InstallTarget(const CString& strDirectory, const CString& strName, CString& strSubdirectory)
{
    CString strTarget = strName;
    strSubdirectory.Empty();
    if (EndsWith(strName, ".bin")) {
        strSubdirectory = strDirectory + "Bin\\";
        strTarget.Replace(".bin", "");
        return strSubdirectory + strTarget;
    }
    if (EndsWith(strName, ".plus.txt")) {
        strSubdirectory = strDirectory + "Plus\\";
        strTarget.Replace(".plus.txt", "");
        return strSubdirectory + strTarget;
    }
    if (EndsWith(strName, ".ini.txt"))
        strTarget.Replace(".ini.txt", ".ini");
    return strDirectory + strTarget;
}

void WaitForReader(ReaderProcess& reader)
{
    if (reader.hProcess != NULL)
        WaitForSingleObject(reader.hProcess, kReaderQuitTimeoutMs);
}

void InstallAndHandOver(CUpdateState& state, const CStringArray& arrNames, const SignedRelease& release)
{
    CString strDirectory = GetInstallDirectory();
    bool bAllInstalled = true;
    for (int i = 0; i < arrNames.GetSize(); i++) {
        CString strSubdirectory;
        CString strTarget = InstallTarget(strDirectory, arrNames[i], strSubdirectory);
        if (!strSubdirectory.IsEmpty())
            EnsureDirectory(strSubdirectory);
        // One step replaces the old file, so there is no moment in which the
        // reader's file is missing. A target that is held open or read-only
        // is not replaced and its staging file stays.
        if (!MoveFileExA(strDirectory + arrNames[i] + ".upt", strTarget, MOVEFILE_REPLACE_EXISTING))
            bAllInstalled = false;
    }
    // The record never runs ahead of the files it stands for.
    if (bAllInstalled)
        RecordInstalledRelease(strDirectory, release);
    CString strReader = strDirectory + "Quillo.exe";
    ShellExecuteA(NULL, "open", strReader, "", "", SW_SHOW);
    PostMessageA(state.m_hWnd, WM_CLOSE, 0, 0);
}
