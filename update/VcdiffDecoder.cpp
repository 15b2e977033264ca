#include "update/VcdiffDecoder.h"

#include <stdlib.h>
#include <string.h>

namespace {

const BYTE kMagic[4] = {0xD6, 0xC3, 0xC4, 0x00};

// Header indicator bits: only the application header is known and skipped;
// a secondary compressor (bit 0), a code table of the delta's own (bit 1) and
// any unknown bit refuse the delta.
const BYTE kHeaderApplication = 0x04;

// Window indicator bits; the checksum is xdelta3's own addition. A segment
// taken from the target decoded so far (bit 1) is refused: xdelta3 neither
// makes nor decodes one.
const BYTE kWindowSource = 0x01;
const BYTE kWindowChecksum = 0x04;

// A window header has two indicator bytes, at most seven numbers of five
// bytes and a checksum; this many bytes always hold it.
const DWORD kWindowHeaderBound = 2 + 7 * 5 + 4;

enum InstructionType { kNoop, kAdd, kRun, kCopy };

struct Instruction {
    BYTE bType;
    BYTE bMode;
    DWORD dwSize;
};

// Takes bytes and numbers from the front of a section.
struct SectionReader {
    const BYTE* p;
    const BYTE* pEnd;

    bool Byte(BYTE& b)
    {
        if (p == pEnd)
            return false;
        b = *p++;
        return true;
    }

    // A number in seven-bit groups, the most significant first, every group
    // but the last with its high bit set. One above 32 bits is refused, and
    // so is a first group of 0 that goes on, which no encoder writes.
    bool Number(DWORD& dwValue)
    {
        DWORD dw = 0;
        BYTE b;
        do {
            if (!Byte(b) || dw > 0x01FFFFFF || (dw == 0 && b == 0x80))
                return false;
            dw = dw << 7 | (b & 0x7F);
        } while (b & 0x80);
        dwValue = dw;
        return true;
    }
};

struct WindowHeader {
    BYTE bIndicator;
    DWORD dwSegmentSize;
    DWORD dwSegmentPosition;
    DWORD dwTargetSize;
    DWORD dwDataSize;
    DWORD dwInstructionsSize;
    DWORD dwAddressesSize;
    DWORD dwChecksum;
    // Bytes from the window's start to its data section, and the sizes of
    // the three sections together.
    DWORD dwHeaderSize;
    DWORD dwSections;
};

// The near and same caches of COPY addresses, with the default sizes (4 and
// 3 * 256); they start empty in every window.
struct AddressCache {
    DWORD dwNear[4];
    DWORD dwSame[3 * 256];
    DWORD dwNextNear;

    // The address of a COPY in mode bMode at dwHere, from the addresses
    // section; false when the section ends or the address is not below
    // dwHere. Every address in the caches is below the dwHere of its time,
    // so none of this wraps.
    bool Decode(SectionReader& addresses, BYTE bMode, DWORD dwHere, DWORD& dwAddress)
    {
        if (bMode >= 6) {
            BYTE b;
            if (!addresses.Byte(b))
                return false;
            dwAddress = dwSame[(bMode - 6) * 256 + b];
        } else {
            DWORD dwValue;
            if (!addresses.Number(dwValue))
                return false;
            if (bMode == 1) {
                // Counted back from here: 0, or more than here, lands at or
                // above it and is refused below.
                dwAddress = dwHere - dwValue;
            } else {
                DWORD dwBase = bMode == 0 ? 0 : dwNear[bMode - 2];
                if (dwValue >= dwHere - dwBase)
                    return false;
                dwAddress = dwBase + dwValue;
            }
        }
        if (dwAddress >= dwHere)
            return false;
        dwNear[dwNextNear] = dwAddress;
        dwNextNear = (dwNextNear + 1) % 4;
        dwSame[dwAddress % (3 * 256)] = dwAddress;
        return true;
    }
};

// The one or two instructions of an opcode in the default code table. A size
// of 0 means the size follows in the instructions section.
void UnpackOpcode(BYTE bOpcode, Instruction (&instructions)[2])
{
    Instruction first = {kCopy, 0, 4};
    Instruction second = {kNoop, 0, 0};
    if (bOpcode == 0) {
        first.bType = kRun;
        first.dwSize = 0;
    } else if (bOpcode < 19) {
        first.bType = kAdd;
        first.dwSize = bOpcode - 1;
    } else if (bOpcode < 163) {
        // Sixteen per mode: size 0, then 4 to 18.
        DWORD dwIndex = bOpcode - 19;
        first.bMode = static_cast<BYTE>(dwIndex / 16);
        first.dwSize = dwIndex % 16 == 0 ? 0 : dwIndex % 16 + 3;
    } else if (bOpcode < 235) {
        // ADD of 1 to 4, then COPY of 4 to 6, twelve per mode 0 to 5.
        DWORD dwIndex = bOpcode - 163;
        first.bType = kAdd;
        first.dwSize = dwIndex % 12 / 3 + 1;
        second.bType = kCopy;
        second.bMode = static_cast<BYTE>(dwIndex / 12);
        second.dwSize = dwIndex % 3 + 4;
    } else if (bOpcode < 247) {
        // ADD of 1 to 4, then COPY of 4, four per mode 6 to 8.
        DWORD dwIndex = bOpcode - 235;
        first.bType = kAdd;
        first.dwSize = dwIndex % 4 + 1;
        second.bType = kCopy;
        second.bMode = static_cast<BYTE>(6 + dwIndex / 4);
        second.dwSize = 4;
    } else {
        // COPY of 4 in modes 0 to 8, then ADD of 1.
        first.bMode = static_cast<BYTE>(bOpcode - 247);
        second.bType = kAdd;
        second.dwSize = 1;
    }
    instructions[0] = first;
    instructions[1] = second;
}

// Reads a window header from the bytes at p (dwAvailable of them, enough for
// any header unless the delta ends sooner). False when it is damaged or
// asks for more than the bounds.
bool ReadWindowHeader(const BYTE* p, DWORD dwAvailable, WindowHeader& header)
{
    SectionReader reader = {p, p + dwAvailable};
    memset(&header, 0, sizeof header);
    if (!reader.Byte(header.bIndicator) || (header.bIndicator & ~(kWindowSource | kWindowChecksum)) != 0)
        return false;
    if ((header.bIndicator & kWindowSource) &&
        (!reader.Number(header.dwSegmentSize) || !reader.Number(header.dwSegmentPosition)))
        return false;
    DWORD dwEncodingSize;
    if (!reader.Number(dwEncodingSize))
        return false;
    const BYTE* pEncoding = reader.p;
    // Compressed sections (a delta indicator other than 0) come only with a
    // secondary compressor, which is refused.
    BYTE bDeltaIndicator;
    if (!reader.Number(header.dwTargetSize) || !reader.Byte(bDeltaIndicator) || bDeltaIndicator != 0 ||
        !reader.Number(header.dwDataSize) || !reader.Number(header.dwInstructionsSize) ||
        !reader.Number(header.dwAddressesSize))
        return false;
    if (header.bIndicator & kWindowChecksum) {
        for (int n = 0; n < 4; n++) {
            BYTE b;
            if (!reader.Byte(b))
                return false;
            header.dwChecksum = header.dwChecksum << 8 | b;
        }
    }
    header.dwHeaderSize = static_cast<DWORD>(reader.p - p);
    // Each section is bounded first, so that their sum cannot wrap.
    if (header.dwTargetSize > kVcdiffMaxTargetWindow || header.dwDataSize > kVcdiffMaxWindowSections ||
        header.dwInstructionsSize > kVcdiffMaxWindowSections || header.dwAddressesSize > kVcdiffMaxWindowSections)
        return false;
    header.dwSections = header.dwDataSize + header.dwInstructionsSize + header.dwAddressesSize;
    return header.dwSections <= kVcdiffMaxWindowSections &&
           dwEncodingSize == static_cast<DWORD>(reader.p - pEncoding) + header.dwSections;
}

// Decodes the instructions of a window into pWindow, which holds its segment
// (dwSegmentSize bytes) followed by room for its target: COPY addresses count
// through both, as one string. True when the instructions fill the target
// exactly and use every data and address byte.
bool DecodeWindow(const WindowHeader& header, const BYTE* pSections, BYTE* pWindow)
{
    SectionReader data = {pSections, pSections + header.dwDataSize};
    SectionReader instructions = {data.pEnd, data.pEnd + header.dwInstructionsSize};
    SectionReader addresses = {instructions.pEnd, instructions.pEnd + header.dwAddressesSize};
    AddressCache cache;
    memset(&cache, 0, sizeof cache);
    const DWORD dwEnd = header.dwSegmentSize + header.dwTargetSize;
    DWORD dwHere = header.dwSegmentSize;
    BYTE bOpcode;
    while (instructions.Byte(bOpcode)) {
        Instruction pair[2];
        UnpackOpcode(bOpcode, pair);
        for (const Instruction& instruction : pair) {
            if (instruction.bType == kNoop)
                break;
            DWORD dwSize = instruction.dwSize;
            if ((dwSize == 0 && !instructions.Number(dwSize)) || dwSize > dwEnd - dwHere)
                return false;
            BYTE* pOut = pWindow + dwHere;
            if (instruction.bType == kAdd) {
                if (dwSize > static_cast<DWORD>(data.pEnd - data.p))
                    return false;
                memcpy(pOut, data.p, dwSize);
                data.p += dwSize;
            } else if (instruction.bType == kRun) {
                BYTE b;
                if (!data.Byte(b))
                    return false;
                memset(pOut, b, dwSize);
            } else {
                // A copy from the segment stays inside it, as xdelta3
                // holds it to.
                DWORD dwAddress;
                if (!cache.Decode(addresses, instruction.bMode, dwHere, dwAddress) ||
                    (dwAddress < header.dwSegmentSize && dwSize > header.dwSegmentSize - dwAddress))
                    return false;
                const BYTE* pFrom = pWindow + dwAddress;
                // A copy that reaches into the bytes it makes repeats them,
                // so it goes byte by byte.
                if (dwSize <= dwHere - dwAddress)
                    memcpy(pOut, pFrom, dwSize);
                else
                    for (DWORD dw = 0; dw < dwSize; dw++)
                        pOut[dw] = pFrom[dw];
            }
            dwHere += dwSize;
        }
    }
    return dwHere == dwEnd && data.p == data.pEnd && addresses.p == addresses.pEnd;
}

DWORD Adler32(const BYTE* p, DWORD dwSize)
{
    DWORD dwLow = 1;
    DWORD dwHigh = 0;
    while (dwSize > 0) {
        // The most bytes whose sums cannot pass 32 bits before the modulo.
        DWORD dwBlock = dwSize < 5552 ? dwSize : 5552;
        dwSize -= dwBlock;
        while (dwBlock-- > 0) {
            dwLow += *p++;
            dwHigh += dwLow;
        }
        dwLow %= 65521;
        dwHigh %= 65521;
    }
    return dwHigh << 16 | dwLow;
}

// A block from malloc, freed when it goes out of scope.
class CWindowBuffer {
public:
    explicit CWindowBuffer(DWORD dwSize) : m_p(static_cast<BYTE*>(malloc(dwSize ? dwSize : 1))) {}
    ~CWindowBuffer() { free(m_p); }
    CWindowBuffer(const CWindowBuffer&) = delete;
    CWindowBuffer& operator=(const CWindowBuffer&) = delete;

    BYTE* m_p;
};

// Reads the window's segment and sections, decodes it and writes its target.
VcdiffResult ApplyWindow(CVcdiffStreams& streams, const WindowHeader& header, DWORD dwSectionsPosition)
{
    CWindowBuffer window(header.dwSegmentSize + header.dwTargetSize);
    CWindowBuffer sections(header.dwSections);
    if (!window.m_p || !sections.m_p)
        return kVcdiffNoMemory;
    if (!streams.ReadDelta(dwSectionsPosition, sections.m_p, header.dwSections))
        return kVcdiffReadFailed;
    if (header.dwSegmentSize > 0 && !streams.ReadSource(header.dwSegmentPosition, window.m_p, header.dwSegmentSize))
        return kVcdiffReadFailed;
    BYTE* pTarget = window.m_p + header.dwSegmentSize;
    if (!DecodeWindow(header, sections.m_p, window.m_p) ||
        ((header.bIndicator & kWindowChecksum) && Adler32(pTarget, header.dwTargetSize) != header.dwChecksum))
        return kVcdiffDamaged;
    return streams.WriteTarget(pTarget, header.dwTargetSize) ? kVcdiffDone : kVcdiffWriteFailed;
}

}  // namespace

VcdiffResult ApplyVcdiff(CVcdiffStreams& streams, DWORD dwDeltaLength, DWORD dwSourceLength, DWORD dwResultLength)
{
    BYTE head[kWindowHeaderBound];
    DWORD dwAvailable = dwDeltaLength < sizeof head ? dwDeltaLength : sizeof head;
    if (!streams.ReadDelta(0, head, dwAvailable))
        return kVcdiffReadFailed;
    SectionReader reader = {head, head + dwAvailable};
    BYTE bIndicator;
    DWORD dwApplicationSize = 0;
    if (dwAvailable < sizeof kMagic || memcmp(head, kMagic, sizeof kMagic) != 0)
        return kVcdiffDamaged;
    reader.p += sizeof kMagic;
    if (!reader.Byte(bIndicator) || (bIndicator & ~kHeaderApplication) != 0 ||
        ((bIndicator & kHeaderApplication) && !reader.Number(dwApplicationSize)))
        return kVcdiffDamaged;
    DWORD dwPosition = static_cast<DWORD>(reader.p - head);
    if (dwApplicationSize > dwDeltaLength - dwPosition)
        return kVcdiffDamaged;
    dwPosition += dwApplicationSize;

    DWORD dwWritten = 0;
    while (dwPosition < dwDeltaLength) {
        dwAvailable = dwDeltaLength - dwPosition < sizeof head ? dwDeltaLength - dwPosition : sizeof head;
        if (!streams.ReadDelta(dwPosition, head, dwAvailable))
            return kVcdiffReadFailed;
        WindowHeader header;
        if (!ReadWindowHeader(head, dwAvailable, header))
            return kVcdiffDamaged;
        // The segment lies within the source and, with the target after it,
        // within 32 bits of addresses; the window ends inside the delta.
        if (header.dwSegmentSize > dwSourceLength ||
            header.dwSegmentPosition > dwSourceLength - header.dwSegmentSize ||
            header.dwSegmentSize > 0xFFFFFFFF - header.dwTargetSize ||
            header.dwTargetSize > dwResultLength - dwWritten ||
            header.dwSections > dwDeltaLength - dwPosition - header.dwHeaderSize)
            return kVcdiffDamaged;
        VcdiffResult result = ApplyWindow(streams, header, dwPosition + header.dwHeaderSize);
        if (result != kVcdiffDone)
            return result;
        dwPosition += header.dwHeaderSize + header.dwSections;
        dwWritten += header.dwTargetSize;
    }
    return dwWritten == dwResultLength ? kVcdiffDone : kVcdiffDamaged;
}
