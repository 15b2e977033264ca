// The VCDIFF decoder (VcdiffDecoder.h) between files: a delta downloaded to
// a file, decoded against the installed file into a staging file.
#pragma once

#include "update/VcdiffDecoder.h"

// Decodes the whole of hDelta against the whole of hSource into hTarget,
// which must come to exactly dwResultLength bytes. hSource and hDelta need
// read access, hTarget write access. The result is written from the start of
// hTarget, which is ended after it; nothing is flushed. A source or delta of
// 4 GiB or more counts as unreadable. After anything but kVcdiffDone, hTarget
// holds part of a result at most and is for the caller to delete; the other
// files are unchanged. The file pointers of all three are left anywhere.
//
// Memory: one window at a time, its segment (at most the source's length;
// xdelta3 makes it span what the window copies from), its target (at most
// kVcdiffMaxTargetWindow) and its sections.
VcdiffResult ApplyVcdiffFiles(HANDLE hSource, HANDLE hDelta, HANDLE hTarget, DWORD dwResultLength);
