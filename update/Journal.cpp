#include "update/Journal.h"

#include "platform/toolkit/textrules.h"
#include "update/OwnFiles.h"
#include "update/WholeFile.h"

#include <cstring>

namespace {

const char kMagic[] = "TOLVANE INSTALL JOURNAL 1\n";
// "E", the body's length in 8 hex digits, its checksum in 8, "\n".
const int kTrailerSize = 1 + 8 + 8 + 1;
// Far beyond any real installation; a larger file is not ours.
const DWORD kMaxJournalSize = 16u << 20;

// FNV-1a: enough to tell a torn or foreign file from a whole journal.
DWORD Checksum(const char* pBytes, int nLength)
{
    DWORD dwHash = 2166136261u;
    for (int i = 0; i < nLength; i++) {
        dwHash ^= static_cast<BYTE>(pBytes[i]);
        dwHash *= 16777619u;
    }
    return dwHash;
}

void AppendHex(CString& str, DWORD dwValue)
{
    for (int nShift = 28; nShift >= 0; nShift -= 4)
        str += LowerHexDigit(dwValue >> nShift);
}

bool TakeHex(const CString& str, int& nPos, DWORD& dwValue)
{
    if (nPos + 8 > str.GetLength())
        return false;
    dwValue = 0;
    for (int i = 0; i < 8; i++) {
        int nDigit = LowerHexDigitValue(str[nPos + i]);
        if (nDigit < 0)
            return false;
        dwValue = dwValue * 16 + static_cast<DWORD>(nDigit);
    }
    nPos += 8;
    return true;
}

// A text as its length and bytes, so that no byte of a name can end a record.
void AppendText(CString& str, const CString& strText)
{
    AppendHex(str, static_cast<DWORD>(strText.GetLength()));
    str += strText;
}

bool TakeText(const CString& str, int& nPos, CString& strText)
{
    DWORD dwLength = 0;
    if (!TakeHex(str, nPos, dwLength) || dwLength > static_cast<DWORD>(str.GetLength() - nPos))
        return false;
    strText = str.Mid(nPos, static_cast<int>(dwLength));
    nPos += static_cast<int>(dwLength);
    return true;
}

CString Serialize(const InstallPlan& plan)
{
    CString strBody = kMagic;
    if (plan.m_bUndoing)
        strBody += "U\n";
    if (plan.m_bTargetsMayBeMissing)
        strBody += "M\n";
    if (plan.m_dwReleaseNumber != 0) {
        strBody += 'R';
        AppendHex(strBody, plan.m_dwReleaseNumber);
        strBody += '\n';
    }
    for (int i = 0; i < plan.m_arrNewDirectories.GetSize(); i++) {
        strBody += 'D';
        AppendText(strBody, plan.m_arrNewDirectories[i]);
        strBody += '\n';
    }
    for (int i = 0; i < plan.GetStepCount(); i++) {
        InstallStep step = plan.GetStep(i);
        strBody += step.bHadOld ? "F1" : "F0";
        AppendText(strBody, step.strStaged);
        AppendText(strBody, step.strTarget);
        strBody += '\n';
    }
    CString strJournal = strBody;
    strJournal += 'E';
    AppendHex(strJournal, static_cast<DWORD>(strBody.GetLength()));
    AppendHex(strJournal, Checksum(strBody, strBody.GetLength()));
    strJournal += '\n';
    return strJournal;
}

bool Parse(const CString& strJournal, InstallPlan& plan)
{
    int nMagicSize = static_cast<int>(strlen(kMagic));
    if (strJournal.GetLength() < nMagicSize + kTrailerSize || strJournal.Left(nMagicSize) != kMagic)
        return false;
    int nBodySize = strJournal.GetLength() - kTrailerSize;
    CString strBody = strJournal.Left(nBodySize);
    int nPos = nBodySize;
    DWORD dwLength = 0;
    DWORD dwChecksum = 0;
    if (strJournal[nPos++] != 'E' || !TakeHex(strJournal, nPos, dwLength) || !TakeHex(strJournal, nPos, dwChecksum) ||
        strJournal[nPos] != '\n' || dwLength != static_cast<DWORD>(nBodySize) ||
        dwChecksum != Checksum(strBody, nBodySize))
        return false;

    nPos = nMagicSize;
    while (nPos < nBodySize) {
        char kind = strBody[nPos++];
        if (kind == 'U') {
            plan.m_bUndoing = true;
        } else if (kind == 'M') {
            plan.m_bTargetsMayBeMissing = true;
        } else if (kind == 'R') {
            if (!TakeHex(strBody, nPos, plan.m_dwReleaseNumber))
                return false;
        } else if (kind == 'D') {
            CString strDirectory;
            if (!TakeText(strBody, nPos, strDirectory))
                return false;
            plan.m_arrNewDirectories.Add(strDirectory);
        } else if (kind == 'F' && nPos < nBodySize && (strBody[nPos] == '0' || strBody[nPos] == '1')) {
            InstallStep step;
            step.bHadOld = strBody[nPos++] == '1';
            if (!TakeText(strBody, nPos, step.strStaged) || !TakeText(strBody, nPos, step.strTarget))
                return false;
            plan.AddStep(step);
        } else {
            return false;
        }
        if (nPos >= nBodySize || strBody[nPos++] != '\n')
            return false;
    }
    return true;
}

}  // namespace

void InstallPlan::AddStep(const InstallStep& step)
{
    m_arrStaged.Add(step.strStaged);
    m_arrTargets.Add(step.strTarget);
    m_strHadOld += step.bHadOld ? '1' : '0';
}

InstallStep InstallPlan::GetStep(int nIndex) const
{
    InstallStep step;
    step.strStaged = m_arrStaged[nIndex];
    step.strTarget = m_arrTargets[nIndex];
    step.bHadOld = m_strHadOld[nIndex] == '1';
    return step;
}

void InstallPlan::Clear()
{
    m_bUndoing = false;
    m_bTargetsMayBeMissing = false;
    m_dwReleaseNumber = 0;
    m_arrNewDirectories.RemoveAll();
    m_arrStaged.RemoveAll();
    m_arrTargets.RemoveAll();
    m_strHadOld.Empty();
}

bool WriteJournal(const CString& strPath, const InstallPlan& plan)
{
    CString strJournal = Serialize(plan);
    return WriteWholeFile(strPath, kBackupSuffix, static_cast<LPCSTR>(strJournal),
                          static_cast<DWORD>(strJournal.GetLength()));
}

bool ReadJournal(const CString& strPath, InstallPlan& plan)
{
    plan.Clear();
    HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwSize = GetFileSize(hFile, NULL);
    CString strJournal;
    bool bRead = dwSize != INVALID_FILE_SIZE && dwSize <= kMaxJournalSize;
    if (bRead && dwSize > 0) {
        DWORD dwRead = 0;
        LPSTR pBuffer = strJournal.GetBufferSetLength(static_cast<int>(dwSize));
        bRead = ReadFile(hFile, pBuffer, dwSize, &dwRead, NULL) && dwRead == dwSize;
    }
    CloseHandle(hFile);
    if (!bRead || !Parse(strJournal, plan)) {
        plan.Clear();
        return false;
    }
    return true;
}
