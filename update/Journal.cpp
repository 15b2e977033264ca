#include "update/Journal.h"

#include "update/OwnFiles.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kMagic[] = "TOLVANE INSTALL JOURNAL 1\n";
// "E", the body's length in 8 hex digits, its checksum in 16, "\n".
const size_t kTrailerSize = 1 + 8 + 16 + 1;
// Far beyond any real installation; a larger file is not ours.
const DWORD kMaxJournalSize = 16u << 20;

// FNV-1a: enough to tell a torn or foreign file from a whole journal.
unsigned long long Checksum(const std::string& bytes)
{
    unsigned long long hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

void AppendHex(std::string& out, unsigned long long value, int digits)
{
    char text[17];
    snprintf(text, sizeof text, "%0*llx", digits, value);
    out += text;
}

bool TakeHex(const std::string& in, size_t& pos, int digits, unsigned long long& value)
{
    if (pos + static_cast<size_t>(digits) > in.size())
        return false;
    value = 0;
    for (int i = 0; i < digits; i++) {
        char c = in[pos + i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    pos += static_cast<size_t>(digits);
    return true;
}

// A text as its length and bytes, so that no byte of a name can end a record.
void AppendText(std::string& out, const CString& str)
{
    AppendHex(out, static_cast<unsigned long long>(str.GetLength()), 8);
    out.append(static_cast<const char*>(str), static_cast<size_t>(str.GetLength()));
}

bool TakeText(const std::string& in, size_t& pos, CString& str)
{
    unsigned long long length = 0;
    if (!TakeHex(in, pos, 8, length) || length > in.size() - pos)
        return false;
    str = CString(in.data() + pos, static_cast<int>(length));
    pos += static_cast<size_t>(length);
    return true;
}

std::string Serialize(const InstallPlan& plan)
{
    std::string body = kMagic;
    if (plan.bUndoing)
        body += "U\n";
    for (const CString& strDirectory : plan.newDirectories) {
        body += 'D';
        AppendText(body, strDirectory);
        body += '\n';
    }
    for (const InstallStep& step : plan.steps) {
        body += step.bHadOld ? "F1" : "F0";
        AppendText(body, step.strStaged);
        AppendText(body, step.strTarget);
        body += '\n';
    }
    std::string journal = body;
    journal += 'E';
    AppendHex(journal, body.size(), 8);
    AppendHex(journal, Checksum(body), 16);
    journal += '\n';
    return journal;
}

bool Parse(const std::string& journal, InstallPlan& plan)
{
    size_t magicSize = strlen(kMagic);
    if (journal.size() < magicSize + kTrailerSize || journal.compare(0, magicSize, kMagic) != 0)
        return false;
    size_t bodySize = journal.size() - kTrailerSize;
    std::string body = journal.substr(0, bodySize);
    size_t pos = bodySize;
    unsigned long long length = 0;
    unsigned long long checksum = 0;
    if (journal[pos++] != 'E' || !TakeHex(journal, pos, 8, length) || !TakeHex(journal, pos, 16, checksum) ||
        journal[pos] != '\n' || length != bodySize || checksum != Checksum(body))
        return false;

    pos = magicSize;
    while (pos < body.size()) {
        char kind = body[pos++];
        if (kind == 'U') {
            plan.bUndoing = true;
        } else if (kind == 'D') {
            CString strDirectory;
            if (!TakeText(body, pos, strDirectory))
                return false;
            plan.newDirectories.push_back(strDirectory);
        } else if (kind == 'F' && pos < body.size() && (body[pos] == '0' || body[pos] == '1')) {
            InstallStep step;
            step.bHadOld = body[pos++] == '1';
            if (!TakeText(body, pos, step.strStaged) || !TakeText(body, pos, step.strTarget))
                return false;
            plan.steps.push_back(step);
        } else {
            return false;
        }
        if (pos >= body.size() || body[pos++] != '\n')
            return false;
    }
    return true;
}

}  // namespace

bool WriteJournal(const CString& strPath, const InstallPlan& plan)
{
    std::string journal = Serialize(plan);
    CString strTemporary = strPath + kBackupSuffix;
    HANDLE hFile = CreateFileA(strTemporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    bool bWritten = WriteFile(hFile, journal.data(), static_cast<DWORD>(journal.size()), &dwWritten, NULL) &&
                    dwWritten == journal.size() && FlushFileBuffers(hFile);
    CloseHandle(hFile);
    if (bWritten && MoveFileExA(strTemporary, strPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileA(strTemporary);
    return false;
}

bool ReadJournal(const CString& strPath, InstallPlan& plan)
{
    plan = InstallPlan();
    HANDLE hFile = CreateFileA(strPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwSize = GetFileSize(hFile, NULL);
    std::string journal;
    bool bRead = dwSize != INVALID_FILE_SIZE && dwSize <= kMaxJournalSize;
    if (bRead) {
        journal.resize(dwSize);
        DWORD dwRead = 0;
        bRead = dwSize == 0 || (ReadFile(hFile, &journal[0], dwSize, &dwRead, NULL) && dwRead == dwSize);
    }
    CloseHandle(hFile);
    if (!bRead || !Parse(journal, plan)) {
        plan = InstallPlan();
        return false;
    }
    return true;
}
