#include "tests/reader/Parent.h"

#include <windows.h>
#include <tlhelp32.h>

namespace {

// Finds the entry of the process, false when it is not in the snapshot.
bool FindProcess(HANDLE hSnapshot, DWORD dwProcessId, PROCESSENTRY32& entry)
{
    entry.dwSize = sizeof entry;
    for (BOOL bMore = Process32First(hSnapshot, &entry); bMore; bMore = Process32Next(hSnapshot, &entry)) {
        if (entry.th32ProcessID == dwProcessId)
            return true;
    }
    return false;
}

}  // namespace

std::string ParentProcess()
{
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return "- -";
    PROCESSENTRY32 entry;
    std::string parent = "- -";
    if (FindProcess(hSnapshot, GetCurrentProcessId(), entry)) {
        DWORD dwParent = entry.th32ParentProcessID;
        parent = std::to_string(dwParent) + " " + (FindProcess(hSnapshot, dwParent, entry) ? entry.szExeFile : "-");
    }
    CloseHandle(hSnapshot);
    return parent;
}
