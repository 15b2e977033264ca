// The VCDIFF decoder's streams over strings in memory, for the tests and the
// fuzz harness: every read and write the decoder asks for is held to what the
// streams promise it (bytes that are there, a target of at most the result's
// length), and a request outside that is counted instead of served.
#pragma once

#include "update/VcdiffDecoder.h"

#include <string.h>

#include <string>

class CVcdiffMemoryStreams final : public CVcdiffStreams {
public:
    CVcdiffMemoryStreams(const std::string& strSource, const std::string& strDelta, DWORD dwResultLength)
        : m_strSource(strSource), m_strDelta(strDelta), m_dwResultLength(dwResultLength), m_nOutOfBounds(0)
    {
    }

    // Decodes the whole delta into m_strTarget.
    VcdiffResult Apply()
    {
        return ApplyVcdiff(*this, static_cast<DWORD>(m_strDelta.size()), static_cast<DWORD>(m_strSource.size()),
                           m_dwResultLength);
    }

    bool ReadDelta(DWORD dwPosition, BYTE* pBytes, DWORD dwSize) override
    {
        return Read(m_strDelta, dwPosition, pBytes, dwSize);
    }
    bool ReadSource(DWORD dwPosition, BYTE* pBytes, DWORD dwSize) override
    {
        return Read(m_strSource, dwPosition, pBytes, dwSize);
    }
    bool WriteTarget(const BYTE* pBytes, DWORD dwSize) override
    {
        if (dwSize > m_dwResultLength - m_strTarget.size()) {
            m_nOutOfBounds++;
            return false;
        }
        m_strTarget.append(reinterpret_cast<const char*>(pBytes), dwSize);
        return true;
    }

    std::string m_strSource;
    std::string m_strDelta;
    std::string m_strTarget;
    DWORD m_dwResultLength;
    int m_nOutOfBounds;

private:
    bool Read(const std::string& strFrom, DWORD dwPosition, BYTE* pBytes, DWORD dwSize)
    {
        if (dwPosition > strFrom.size() || dwSize > strFrom.size() - dwPosition) {
            m_nOutOfBounds++;
            return false;
        }
        memcpy(pBytes, strFrom.data() + dwPosition, dwSize);
        return true;
    }
};
