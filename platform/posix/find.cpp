#include "platform/system.h"

#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/paths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>

namespace {

class FindObject : public KernelObject {
public:
    FindObject(DIR* folder, std::string windowsFolder) : m_folder(folder), m_strWindowsFolder(std::move(windowsFolder)) {}
    ~FindObject() override { closedir(m_folder); }

    DIR* m_folder;
    std::string m_strWindowsFolder;  // ends in a backslash
};

// The next entry whose name fits the structure, with the attributes that
// GetFileAttributesA gives it. False after the last one.
bool NextEntry(FindObject& find, LPWIN32_FIND_DATAA lpFindFileData)
{
    while (struct dirent* entry = readdir(find.m_folder)) {
        std::string name = TolvaneWindowsPath(entry->d_name);
        if (name.size() >= sizeof lpFindFileData->cFileName)
            continue;
        DWORD dwAttributes = GetFileAttributesA((find.m_strWindowsFolder + name).c_str());
        // An entry removed since readdir saw it is no longer there.
        if (dwAttributes == INVALID_FILE_ATTRIBUTES)
            continue;
        memset(lpFindFileData, 0, sizeof *lpFindFileData);
        lpFindFileData->dwFileAttributes = dwAttributes;
        memcpy(lpFindFileData->cFileName, name.c_str(), name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    size_t nLength = lpFileName != nullptr ? strlen(lpFileName) : 0;
    if (lpFindFileData == nullptr || nLength < 2 || strcmp(lpFileName + nLength - 2, "\\*") != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string windowsFolder(lpFileName, nLength - 1);
    DIR* folder = opendir(TolvaneHostPath(windowsFolder.c_str()).c_str());
    if (folder == nullptr) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : TolvaneErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>(folder, windowsFolder);
    if (!NextEntry(*find, lpFindFileData)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return HandleTable::Instance().Add(find);
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData)
{
    std::shared_ptr<FindObject> find = HandleTable::Instance().Find<FindObject>(hFindFile);
    if (!find)
        return TolvaneFail(ERROR_INVALID_HANDLE);
    if (lpFindFileData == nullptr)
        return TolvaneFail(ERROR_INVALID_PARAMETER);
    if (!NextEntry(*find, lpFindFileData))
        return TolvaneFail(ERROR_NO_MORE_FILES);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    if (!HandleTable::Instance().Find<FindObject>(hFindFile) || !HandleTable::Instance().Remove(hFindFile))
        return TolvaneFail(ERROR_INVALID_HANDLE);
    return TRUE;
}
