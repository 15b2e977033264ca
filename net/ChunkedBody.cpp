#include "net/ChunkedBody.h"

#include "platform/toolkit/textrules.h"

#include <cstring>

namespace {

const unsigned long long kLargestBody = 0xFFFFFFFFull;

}  // namespace

TransferCoding ReplyTransferCoding(const char* pszHeader, int nLength)
{
    TransferCoding coding = kCodingNone;
    int nPos = 0;
    HeaderField field;
    while (NextHeaderField(pszHeader, nLength, nPos, field)) {
        if (EqualsNoCase(field.pName, static_cast<size_t>(field.nName), "Transfer-Encoding")) {
            TrimBlanks(field.pValue, field.nValue);
            bool bChunked = EqualsNoCase(field.pValue, static_cast<size_t>(field.nValue), "chunked");
            coding = coding == kCodingNone && bChunked ? kCodingChunked : kCodingUnsupported;
        }
    }
    return coding;
}

CChunkedDecoder::CChunkedDecoder()
    : m_phase(sizeDigits), m_nChunkSize(0), m_nRemaining(0), m_nTotal(0), m_nLineLength(0), m_nDigits(0)
{
}

ChunkedState CChunkedDecoder::Fail()
{
    m_phase = failed;
    return kChunkedError;
}

ChunkedState CChunkedDecoder::Decode(char* pBuffer, DWORD& dwLength)
{
    DWORD dwIn = 0;
    DWORD dwOut = 0;
    ChunkedState state = kChunkedMore;
    if (m_phase == failed)
        state = kChunkedError;
    else if (m_phase == done)
        state = kChunkedDone;

    while (state == kChunkedMore && dwIn < dwLength) {
        if (m_phase == data) {
            DWORD dwCount = dwLength - dwIn;
            if (m_nRemaining < dwCount)
                dwCount = static_cast<DWORD>(m_nRemaining);
            memmove(pBuffer + dwOut, pBuffer + dwIn, dwCount);
            dwIn += dwCount;
            dwOut += dwCount;
            m_nRemaining -= dwCount;
            m_nTotal += dwCount;
            if (m_nRemaining == 0)
                m_phase = dataCr;
            continue;
        }

        char ch = pBuffer[dwIn++];
        // Judged by the phase the byte is read in: the line end after a
        // chunk's data is no part of the size line that follows it.
        bool bLineByte = m_phase != dataCr && m_phase != dataLf;
        bool bLineEnds = false;
        switch (m_phase) {
        case sizeDigits: {
            int nDigit = HexDigitValue(ch);
            if (nDigit >= 0) {
                ++m_nDigits;
                m_nChunkSize = m_nChunkSize * 16 + static_cast<unsigned>(nDigit);
                if (m_nChunkSize > kLargestBody)
                    state = Fail();
            } else if (m_nDigits == 0) {
                state = Fail();
            } else if (ch == ';' || ch == ' ' || ch == '\t') {
                m_phase = sizeRest;
            } else if (ch == '\r') {
                m_phase = sizeLineEnd;
            } else if (ch == '\n') {
                bLineEnds = true;
            } else {
                state = Fail();
            }
            break;
        }
        case sizeRest:
            if (ch == '\r')
                m_phase = sizeLineEnd;
            else if (ch == '\n')
                bLineEnds = true;
            break;
        case sizeLineEnd:
            if (ch == '\n')
                bLineEnds = true;
            else
                state = Fail();
            break;
        case dataCr:
            if (ch == '\r')
                m_phase = dataLf;
            else if (ch == '\n')
                m_phase = sizeDigits;
            else
                state = Fail();
            break;
        case dataLf:
            if (ch == '\n')
                m_phase = sizeDigits;
            else
                state = Fail();
            break;
        case trailer:
            if (ch == '\r')
                m_phase = trailerLineEnd;
            else if (ch == '\n')
                bLineEnds = true;
            break;
        case trailerLineEnd:
            if (ch == '\n')
                bLineEnds = true;
            else
                state = Fail();
            break;
        default:
            state = Fail();
            break;
        }
        if (state != kChunkedMore)
            break;

        bool bInTrailer = m_phase == trailer || m_phase == trailerLineEnd;
        if (!bLineEnds) {
            // The CR of a line end does not count toward the line.
            if (bLineByte && ch != '\r' && ++m_nLineLength > maxLineLength)
                state = Fail();
            continue;
        }

        if (bInTrailer) {
            // An empty line ends the trailer and with it the body.
            if (m_nLineLength == 0) {
                m_phase = done;
                state = kChunkedDone;
            } else {
                m_phase = trailer;
            }
        } else if (m_nChunkSize == 0) {
            m_phase = trailer;
        } else if (m_nTotal + m_nChunkSize > kLargestBody) {
            state = Fail();
        } else {
            m_nRemaining = m_nChunkSize;
            m_phase = data;
        }
        m_nLineLength = 0;
        m_nChunkSize = 0;
        m_nDigits = 0;
    }
    dwLength = dwOut;
    return state;
}
