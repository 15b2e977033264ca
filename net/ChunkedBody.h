// Reading a reply body sent with "Transfer-Encoding: chunked": telling such
// a reply from the header, and decoding its chunks as the blocks arrive.
#pragma once

#include "platform/toolkit/toolkit.h"

enum TransferCoding {
    kCodingNone,  // no Transfer-Encoding field: the length says where the body ends
    kCodingChunked,  // one field, "chunked"
    kCodingUnsupported,  // any other coding, or more than one field
};

// The transfer coding of a received reply header of nLength bytes. Field
// names are matched at the start of a line and without regard to case, as
// HTTP has them; blanks around the value do not count.
TransferCoding ReplyTransferCoding(const char* pszHeader, int nLength);

enum ChunkedState {
    kChunkedMore,  // the body goes on: receive more and decode again
    kChunkedDone,  // the last chunk and its trailer have arrived
    kChunkedError,  // the body is malformed or too large
};

// Decodes one chunked body, block by block, in place: it keeps between calls
// where in the chunk framing the last block ended, allocates nothing, and
// never reads beyond the bytes given. Every chunk-size line and every trailer
// line is bounded, and the decoded body must stay within 32 bits.
class CChunkedDecoder {
public:
    // The longest chunk-size line (extensions included) and trailer line
    // accepted, without their CR LF.
    enum { maxLineLength = 256 };

    CChunkedDecoder();

    // Decodes the dwLength received bytes at pBuffer. On return the first
    // dwLength bytes of pBuffer are the body bytes they held (also when the
    // result is kChunkedError: the bytes before the fault). Bytes after the
    // end of the body are dropped.
    ChunkedState Decode(char* pBuffer, DWORD& dwLength);

private:
    enum Phase { sizeDigits, sizeRest, sizeLineEnd, data, dataCr, dataLf, trailer, trailerLineEnd, done, failed };

    ChunkedState Fail();

    Phase m_phase;
    unsigned long long m_nChunkSize;  // while its line is read: the value so far
    unsigned long long m_nRemaining;  // bytes of the current chunk still to come
    unsigned long long m_nTotal;  // decoded body bytes so far
    int m_nLineLength;  // bytes of the current size or trailer line
    int m_nDigits;
};
