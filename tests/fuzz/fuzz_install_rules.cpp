// The installation rules on any name: the target is the directory followed by
// the rewritten name, and the sub-directory, when there is one, is Bin\ or
// Plus\ of the directory and begins the target.
#include "tests/fuzz/FuzzCheck.h"
#include "update/ListedFiles.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const CString strDirectory = "C:\\Q\\";
    CString strName(reinterpret_cast<const char*>(data), static_cast<int>(size));
    CString strSubdirectory = "stale";
    CString strTarget = InstallTarget(strDirectory, strName, strSubdirectory);
    FUZZ_CHECK(strTarget.Left(strDirectory.GetLength()) == strDirectory);
    FUZZ_CHECK(strTarget.GetLength() <= strDirectory.GetLength() + 5 + strName.GetLength());
    if (!strSubdirectory.IsEmpty()) {
        FUZZ_CHECK(strSubdirectory == strDirectory + "Bin\\" || strSubdirectory == strDirectory + "Plus\\");
        FUZZ_CHECK(strTarget.Left(strSubdirectory.GetLength()) == strSubdirectory);
    } else {
        FUZZ_CHECK(strTarget.GetLength() <= strDirectory.GetLength() + strName.GetLength());
    }
    return 0;
}
