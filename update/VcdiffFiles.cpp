#include "update/VcdiffFiles.h"

namespace {

// Moves the file pointer to dwPosition, also beyond 2 GiB. No position here
// is 0xFFFFFFFF, the low part that may also mean a failure, as no file is
// that long (see LengthOf).
bool Seek(HANDLE hFile, DWORD dwPosition)
{
    LONG lHigh = 0;
    return SetFilePointer(hFile, static_cast<LONG>(dwPosition), &lHigh, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

bool ReadAt(HANDLE hFile, DWORD dwPosition, BYTE* pBytes, DWORD dwSize)
{
    DWORD dwRead = 0;
    return Seek(hFile, dwPosition) && ReadFile(hFile, pBytes, dwSize, &dwRead, NULL) && dwRead == dwSize;
}

// The file's length; false when it cannot be had, or for a file of 4 GiB
// less a byte or more.
bool LengthOf(HANDLE hFile, DWORD& dwLength)
{
    DWORD dwHigh = 0;
    dwLength = GetFileSize(hFile, &dwHigh);
    return dwLength != INVALID_FILE_SIZE && dwHigh == 0;
}

class CVcdiffFileStreams final : public CVcdiffStreams {
public:
    CVcdiffFileStreams(HANDLE hSource, HANDLE hDelta, HANDLE hTarget)
        : m_hSource(hSource), m_hDelta(hDelta), m_hTarget(hTarget)
    {
    }

    bool ReadDelta(DWORD dwPosition, BYTE* pBytes, DWORD dwSize) override
    {
        return ReadAt(m_hDelta, dwPosition, pBytes, dwSize);
    }
    bool ReadSource(DWORD dwPosition, BYTE* pBytes, DWORD dwSize) override
    {
        return ReadAt(m_hSource, dwPosition, pBytes, dwSize);
    }
    bool WriteTarget(const BYTE* pBytes, DWORD dwSize) override
    {
        DWORD dwWritten = 0;
        return WriteFile(m_hTarget, pBytes, dwSize, &dwWritten, NULL) && dwWritten == dwSize;
    }

private:
    HANDLE m_hSource;
    HANDLE m_hDelta;
    HANDLE m_hTarget;
};

}  // namespace

VcdiffResult ApplyVcdiffFiles(HANDLE hSource, HANDLE hDelta, HANDLE hTarget, DWORD dwResultLength)
{
    DWORD dwSourceLength;
    DWORD dwDeltaLength;
    if (!LengthOf(hSource, dwSourceLength) || !LengthOf(hDelta, dwDeltaLength))
        return kVcdiffReadFailed;
    if (!Seek(hTarget, 0))
        return kVcdiffWriteFailed;
    CVcdiffFileStreams streams(hSource, hDelta, hTarget);
    VcdiffResult result = ApplyVcdiff(streams, dwDeltaLength, dwSourceLength, dwResultLength);
    if (result == kVcdiffDone && !SetEndOfFile(hTarget))
        return kVcdiffWriteFailed;
    return result;
}
