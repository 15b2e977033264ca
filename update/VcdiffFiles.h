// The VCDIFF decoder (VcdiffDecoder.h) between files: a delta downloaded to
// a file, decoded against the installed file into a staging file.
#pragma once

#include "update/VcdiffDecoder.h"

// Decodes the whole of hDelta against the whole of hSource into hTarget,
// which must come to exactly dwResultLength bytes. hSource and hDelta need
// read access, hTarget write access. The result is written from the start
// of hTarget, which is ended after it; nothing is flushed. A source or delta
// of 4 GiB less a byte or more counts as unreadable. After anything but
// kVcdiffDone, hTarget holds part of a result at most and is for the caller
// to delete; the other files are unchanged. The file pointers of all three
// are left anywhere.
//
// Memory: one window at a time, its segment (at most the source's length;
// xdelta3 makes it span what the window copies from), its target (at most
// kVcdiffMaxTargetWindow) and its sections.
//
// The decoder checks the delta's form, not the result's bytes: the caller
// checks the staging file as it checks a whole download (its digest, or its
// length and checksum), and on any failure fetches the whole file instead.
// In outline, once the installed file is known to be the delta's base:
//
//     HANDLE hSource = CreateFileA(installed, GENERIC_READ, FILE_SHARE_READ, ..., OPEN_EXISTING, ...);
//     HANDLE hDelta = CreateFileA(downloaded, GENERIC_READ, 0, ..., OPEN_EXISTING, ...);
//     HANDLE hTarget = CreateFileA(staging, GENERIC_WRITE, 0, ..., CREATE_ALWAYS, ...);
//     VcdiffResult result = ApplyVcdiffFiles(hSource, hDelta, hTarget, dwResultLength);
VcdiffResult ApplyVcdiffFiles(HANDLE hSource, HANDLE hDelta, HANDLE hTarget, DWORD dwResultLength);
