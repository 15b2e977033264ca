// The decoder of VCDIFF deltas (RFC 3284), as the release tool makes them
// with `xdelta3 -e -S none -A -n`: the delta instructions ADD, RUN and COPY
// in the default code table, with the default address cache, in windows
// whose segment, if any, comes from the source (the installed file).
// Secondary compressors, code tables of the delta's own and segments taken
// from the target decoded so far (xdelta3 neither makes nor decodes those)
// are refused; an application header is skipped. A window's Adler-32
// checksum (xdelta3 writes one unless told -n) is verified.
//
// The decoder is bounded: a window's target is at most kVcdiffMaxTargetWindow
// bytes and its sections at most kVcdiffMaxWindowSections; a segment lies
// within the source; every address and size stays inside its window (a copy
// from the segment inside the segment, as xdelta3 requires); the result is
// exactly the length the caller expects, never a byte more; a number of more
// than 32 bits, and any byte after the last window, make the delta damaged.
//
// It decodes one window at a time: memory holds the window's segment, its
// sections and its target, never the whole files. The bytes come and go
// through CVcdiffStreams; ApplyVcdiffFiles (VcdiffFiles.h) is the form for
// files. It keeps no state between calls, so any thread may call it.
#pragma once

#include "platform/system.h"

const DWORD kVcdiffMaxTargetWindow = 16 * 1024 * 1024;
const DWORD kVcdiffMaxWindowSections = 2 * kVcdiffMaxTargetWindow;

enum VcdiffResult {
    // The target holds the whole result, of exactly the expected length.
    kVcdiffDone,
    // The delta is not one this decoder reads, is damaged, or does not fit
    // the source's or the result's length.
    kVcdiffDamaged,
    // Reading the source or the delta failed.
    kVcdiffReadFailed,
    kVcdiffWriteFailed,
    // A window's buffers could not be had (a large segment in a crowded
    // 32-bit address space); the delta may be fine.
    kVcdiffNoMemory,
};

// Where the decoder's bytes come from and go to. Positions are offsets from
// the start of each stream; every read asks for bytes that are there (inside
// the delta's and the source's lengths), and false from a read or a write
// ends the decoding.
class CVcdiffStreams {
public:
    // Exactly dwSize bytes of the delta from dwPosition.
    virtual bool ReadDelta(DWORD dwPosition, BYTE* pBytes, DWORD dwSize) = 0;
    // Exactly dwSize bytes of the source from dwPosition.
    virtual bool ReadSource(DWORD dwPosition, BYTE* pBytes, DWORD dwSize) = 0;
    // Appends the bytes to the target: one call per window, once it is whole.
    virtual bool WriteTarget(const BYTE* pBytes, DWORD dwSize) = 0;

protected:
    // The decoder only borrows the streams; they are never deleted through
    // this type.
    ~CVcdiffStreams() {}
};

// Decodes the whole delta, of dwDeltaLength bytes, against a source of
// dwSourceLength bytes into a target that must come to exactly dwResultLength
// bytes. Windows are written as each is decoded, so after a failure the
// target holds the windows before it: the caller discards it. Anything but
// kVcdiffDone means this delta gives no result from this source.
VcdiffResult ApplyVcdiff(CVcdiffStreams& streams, DWORD dwDeltaLength, DWORD dwSourceLength, DWORD dwResultLength);
