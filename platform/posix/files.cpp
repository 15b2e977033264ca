#include "platform/system.h"

#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/paths.h"
#include "platform/posix/process.h"
#include "platform/posix/seams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

class FileObject : public KernelObject {
public:
    FileObject(int fd, std::string hostPath, bool directory = false)
        : m_fd(fd), m_strHostPath(std::move(hostPath)), m_bDirectory(directory)
    {
    }
    ~FileObject() override { close(m_fd); }

    int m_fd;
    std::string m_strHostPath;
    bool m_bDirectory;
};

std::string ParentDirectory(const std::string& hostPath)
{
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
}

// A moved name is on the disk only once its directory is synced; a
// write-through move on NTFS commits its log, which holds the name.
void SyncParentDirectory(const std::string& hostPath)
{
    std::string parent = ParentDirectory(hostPath);
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

std::shared_ptr<FileObject> FindFile(HANDLE hFile)
{
    std::shared_ptr<FileObject> file = HandleTable::Instance().Find<FileObject>(hFile);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// The tests run as root, where permission bits stop nothing, so the rule is
// applied by hand: a file without any write bit is read-only, as the READONLY
// attribute makes it on Windows.
bool IsReadOnly(const struct stat& info)
{
    return !S_ISDIR(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Only an ELF file that someone may execute can be a process's image: a
// script or a program run through binfmt_misc shows its interpreter there.
// Looking at four bytes spares the scan of every process for data files.
bool CanBeProcessImage(const std::string& hostPath, const struct stat& info)
{
    if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return false;
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true;
    char magic[4] = {0};
    ssize_t got = read(fd, magic, sizeof magic);
    close(fd);
    return got != static_cast<ssize_t>(sizeof magic) || memcmp(magic, "\x7f" "ELF", sizeof magic) == 0;
}

// Windows will not delete or replace the executable of a running process. A
// process that has ended but is not yet reaped no longer holds its image.
bool IsRunningExecutable(const std::string& hostPath, const struct stat& info)
{
    if (!CanBeProcessImage(hostPath, info))
        return false;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return false;
    bool running = false;
    while (struct dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::string exePath = std::string("/proc/") + entry->d_name + "/exe";
        struct stat exe;
        if (stat(exePath.c_str(), &exe) != 0)
            continue;
        if (exe.st_dev == info.st_dev && exe.st_ino == info.st_ino &&
            !TolvaneProcessHasEnded(static_cast<pid_t>(atoi(entry->d_name)))) {
            running = true;
            break;
        }
    }
    closedir(processes);
    return running;
}

// Windows tells a missing file from a missing directory on its way.
DWORD MissingPathError(const std::string& hostPath)
{
    std::string parent = hostPath;
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    size_t slash = parent.rfind('/');
    if (slash == std::string::npos)
        return ERROR_FILE_NOT_FOUND;
    parent.resize(slash == 0 ? 1 : slash);
    struct stat info;
    if (stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

BOOL FailForPath(const std::string& hostPath)
{
    if (errno == ENOENT)
        return TolvaneFail(MissingPathError(hostPath));
    return TolvaneFailWithErrno();
}

// What Windows checks before it removes or replaces a file.
BOOL CheckReplaceable(const std::string& hostPath, const struct stat& target)
{
    if (S_ISDIR(target.st_mode) || IsReadOnly(target) || IsRunningExecutable(hostPath, target))
        return TolvaneFail(ERROR_ACCESS_DENIED);
    return TRUE;
}

void SyncMoved(const std::string& from, const std::string& to)
{
    SyncParentDirectory(to);
    if (ParentDirectory(from) != ParentDirectory(to))
        SyncParentDirectory(from);
}

BOOL MoveFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, bool replace, bool writeThrough)
{
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr)
        return TolvaneFail(ERROR_INVALID_PARAMETER);
    TolvaneDelayMove();
    if (DWORD fault = TolvaneInjectedFault(TOLVANE_FAULT_MOVE_FILE))
        return TolvaneFail(fault);
    std::string from = TolvaneHostPath(lpExistingFileName);
    std::string to = TolvaneHostPath(lpNewFileName);
    struct stat source;
    if (lstat(from.c_str(), &source) != 0)
        return FailForPath(from);
    struct stat target;
    if (lstat(to.c_str(), &target) == 0) {
        if (!replace)
            return TolvaneFail(ERROR_ALREADY_EXISTS);
        if (!CheckReplaceable(to, target))
            return FALSE;
        if (rename(from.c_str(), to.c_str()) != 0)
            return FailForPath(to);
        if (writeThrough)
            SyncMoved(from, to);
        return TRUE;
    }
    // Without replacing, the kernel itself refuses a target that appears
    // between the test above and the rename.
    int result = replace ? rename(from.c_str(), to.c_str())
                         : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && !replace && errno == EINVAL)
        result = rename(from.c_str(), to.c_str());
    if (result != 0)
        return FailForPath(to);
    if (writeThrough)
        SyncMoved(from, to);
    return TRUE;
}

}  // namespace

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    if (lpDirectoryName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = TolvaneHostPath(lpDirectoryName);
    struct statvfs info;
    if (statvfs(path.c_str(), &info) != 0) {
        FailForPath(path);
        return FALSE;
    }
    ULONGLONG nUnit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (lpFreeBytesAvailableToCaller != nullptr)
        lpFreeBytesAvailableToCaller->QuadPart = nUnit * info.f_bavail;
    if (lpTotalNumberOfBytes != nullptr)
        lpTotalNumberOfBytes->QuadPart = nUnit * info.f_blocks;
    if (lpTotalNumberOfFreeBytes != nullptr)
        lpTotalNumberOfFreeBytes->QuadPart = nUnit * info.f_bfree;
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = TolvaneHostPath(lpFileName);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        FailForPath(path);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(info.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return IsReadOnly(info) ? (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE) : FILE_ATTRIBUTE_ARCHIVE;
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes)
{
    if (lpFileName == nullptr)
        return TolvaneFail(ERROR_INVALID_PARAMETER);
    std::string path = TolvaneHostPath(lpFileName);
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return FailForPath(path);
    // Only the read-only attribute has a meaning here, and only for files.
    if (S_ISDIR(info.st_mode))
        return TRUE;
    mode_t mode = info.st_mode & 07777;
    if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (IsReadOnly(info))
        mode |= S_IWUSR;
    if (chmod(path.c_str(), mode) != 0)
        return TolvaneFailWithErrno();
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    (void)lpSecurityAttributes;
    if (lpPathName == nullptr)
        return TolvaneFail(ERROR_INVALID_PARAMETER);
    if (DWORD fault = TolvaneInjectedFault(TOLVANE_FAULT_CREATE_DIRECTORY))
        return TolvaneFail(fault);
    std::string path = TolvaneHostPath(lpPathName);
    if (mkdir(path.c_str(), 0777) != 0)
        return errno == ENOENT ? TolvaneFail(ERROR_PATH_NOT_FOUND) : TolvaneFailWithErrno();
    return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName)
{
    if (lpPathName == nullptr)
        return TolvaneFail(ERROR_INVALID_PARAMETER);
    TolvaneCountFileSystemChange();
    std::string path = TolvaneHostPath(lpPathName);
    if (rmdir(path.c_str()) != 0) {
        // Windows names a directory that still holds files this way.
        if (errno == ENOTEMPTY || errno == EEXIST)
            return TolvaneFail(ERROR_DIR_NOT_EMPTY);
        return FailForPath(path);
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    if (lpFileName == nullptr)
        return TolvaneFail(ERROR_INVALID_PARAMETER);
    if (DWORD fault = TolvaneInjectedFault(TOLVANE_FAULT_DELETE_FILE))
        return TolvaneFail(fault);
    std::string path = TolvaneHostPath(lpFileName);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return FailForPath(path);
    if (!CheckReplaceable(path, info))
        return FALSE;
    if (unlink(path.c_str()) != 0)
        return FailForPath(path);
    return TRUE;
}

BOOL WINAPI CreateHardLinkA(LPCSTR lpFileName, LPCSTR lpExistingFileName, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    (void)lpSecurityAttributes;
    if (lpFileName == nullptr || lpExistingFileName == nullptr)
        return TolvaneFail(ERROR_INVALID_PARAMETER);
    if (DWORD fault = TolvaneInjectedFault(TOLVANE_FAULT_CREATE_HARD_LINK))
        return TolvaneFail(fault);
    std::string existing = TolvaneHostPath(lpExistingFileName);
    std::string link = TolvaneHostPath(lpFileName);
    if (::link(existing.c_str(), link.c_str()) != 0) {
        // What Windows answers on a volume without hard links.
        if (errno == EPERM || errno == EOPNOTSUPP)
            return TolvaneFail(ERROR_INVALID_FUNCTION);
        return FailForPath(errno == ENOENT ? existing : link);
    }
    return TRUE;
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName)
{
    return MoveFile(lpExistingFileName, lpNewFileName, false, false);
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags)
{
    return MoveFile(lpExistingFileName, lpNewFileName, (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0,
                    (dwFlags & MOVEFILE_WRITE_THROUGH) != 0);
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    (void)dwShareMode;
    (void)lpSecurityAttributes;
    (void)hTemplateFile;
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool write = (dwDesiredAccess & GENERIC_WRITE) != 0;
    bool read = (dwDesiredAccess & GENERIC_READ) != 0 || !write;
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    bool truncates = false;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        truncates = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        truncates = true;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((write || truncates) && !TolvaneIsRunRecord(lpFileName))
        TolvaneCountFileSystemChange();
    if (DWORD fault = TolvaneInjectedFault(TOLVANE_FAULT_CREATE_FILE)) {
        SetLastError(fault);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = TolvaneHostPath(lpFileName);
    struct stat existing;
    bool existed = stat(path.c_str(), &existing) == 0;
    if (existed && S_ISDIR(existing.st_mode) && (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 &&
        dwCreationDisposition == OPEN_EXISTING) {
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            FailForPath(path);
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(ERROR_SUCCESS);
        return HandleTable::Instance().Add(std::make_shared<FileObject>(fd, path, true));
    }
    if (existed && dwCreationDisposition != CREATE_NEW &&
        (S_ISDIR(existing.st_mode) || ((write || truncates) && IsReadOnly(existing)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Windows has no execute permission: any file, a downloaded program among
    // them, can be started. New files are executable here for the same reason.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0555 : 0777;
    int fd;
    do {
        fd = open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            FailForPath(path);
        return INVALID_HANDLE_VALUE;
    }
    // Windows reports that an "always" disposition found the file there.
    bool reportExisting = existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return HandleTable::Instance().Add(std::make_shared<FileObject>(fd, path));
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPVOID lpOverlapped)
{
    (void)lpOverlapped;
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = 0;
    std::shared_ptr<FileObject> file = FindFile(hFile);
    if (!file)
        return FALSE;
    if (DWORD fault = TolvaneInjectedFault(TOLVANE_FAULT_READ_FILE))
        return TolvaneFail(fault);
    // A file read returns everything asked for unless the end comes first.
    DWORD total = 0;
    while (total < nNumberOfBytesToRead) {
        ssize_t got = read(file->m_fd, (char*)lpBuffer + total, nNumberOfBytesToRead - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (lpNumberOfBytesRead != nullptr)
                *lpNumberOfBytesRead = total;
            return TolvaneFailWithErrno();
        }
        if (got == 0)
            break;
        total += (DWORD)got;
    }
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = total;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPVOID lpOverlapped)
{
    (void)lpOverlapped;
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = 0;
    std::shared_ptr<FileObject> file = FindFile(hFile);
    if (!file)
        return FALSE;
    if (!TolvaneIsRunRecord(file->m_strHostPath.c_str()))
        TolvaneCountFileSystemChange();
    if (DWORD fault = TolvaneInjectedFault(TOLVANE_FAULT_WRITE_FILE))
        return TolvaneFail(fault);
    DWORD total = 0;
    while (total < nNumberOfBytesToWrite) {
        ssize_t put = write(file->m_fd, (const char*)lpBuffer + total, nNumberOfBytesToWrite - total);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            if (lpNumberOfBytesWritten != nullptr)
                *lpNumberOfBytesWritten = total;
            return TolvaneFailWithErrno();
        }
        total += (DWORD)put;
    }
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = total;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    std::shared_ptr<FileObject> file = FindFile(hFile);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
               : dwMoveMethod == FILE_END   ? SEEK_END
                                            : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is a signed 32-bit value; with one,
    // the two make a signed 64-bit distance.
    int64_t distance = lDistanceToMove;
    if (lpDistanceToMoveHigh != nullptr)
        distance = (int64_t)(((uint64_t)(uint32_t)*lpDistanceToMoveHigh << 32) | (uint32_t)lDistanceToMove);
    off_t start = lseek(file->m_fd, 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? start : lseek(file->m_fd, 0, SEEK_END);
    lseek(file->m_fd, start, SEEK_SET);
    int64_t position = (int64_t)base + distance;
    if (position < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh == nullptr && position >= (int64_t)INVALID_SET_FILE_POINTER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->m_fd, (off_t)position, SEEK_SET) < 0) {
        TolvaneFailWithErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh != nullptr)
        *lpDistanceToMoveHigh = (LONG)(uint32_t)((uint64_t)position >> 32);
    // A low part of 0xFFFFFFFF is then told from a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    return (DWORD)position;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile)
{
    std::shared_ptr<FileObject> file = FindFile(hFile);
    if (!file)
        return FALSE;
    off_t position = lseek(file->m_fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->m_fd, position) != 0)
        return TolvaneFailWithErrno();
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    std::shared_ptr<FileObject> file = FindFile(hFile);
    if (!file)
        return FALSE;
    TolvaneCountFileSystemChange();
    if (fsync(file->m_fd) != 0)
        return TolvaneFailWithErrno();
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    std::shared_ptr<FileObject> file = FindFile(hFile);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat info;
    if (fstat(file->m_fd, &info) != 0) {
        TolvaneFailWithErrno();
        return INVALID_FILE_SIZE;
    }
    uint64_t size = (uint64_t)info.st_size;
    if (lpFileSizeHigh != nullptr)
        *lpFileSizeHigh = (DWORD)(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return (DWORD)size;
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    if (!HandleTable::Instance().Remove(hObject))
        return TolvaneFail(ERROR_INVALID_HANDLE);
    return TRUE;
}
