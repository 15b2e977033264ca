// The manifest split: any reply splits into pieces that rejoin to exactly its
// bytes, at "|" and then at ",", whatever double-byte characters, zeros and
// line ends it holds.
#include "tests/fuzz/FuzzCheck.h"
#include "update/Manifest.h"

#include <cstdint>
#include <cstring>

namespace {

void CheckSplit(const CString& strText, const char* pszSeparator, CStringArray& arrPieces)
{
    SplitText(strText, pszSeparator, arrPieces);
    FUZZ_CHECK(arrPieces.GetSize() >= 1);
    CString strJoined;
    for (int i = 0; i < arrPieces.GetSize(); i++) {
        if (i > 0)
            strJoined += pszSeparator;
        strJoined += arrPieces[i];
    }
    FUZZ_CHECK(strJoined.GetLength() == strText.GetLength());
    FUZZ_CHECK(memcmp(strJoined.GetString(), strText.GetString(), static_cast<size_t>(strText.GetLength())) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    CString strReply(reinterpret_cast<const char*>(data), static_cast<int>(size));
    IsUpToDateReply(strReply);
    CStringArray arrParts;
    CheckSplit(strReply, "|", arrParts);
    if (arrParts.GetSize() >= 2) {
        CStringArray arrFileList;
        CheckSplit(arrParts[1], ",", arrFileList);
        CStringArray arrNames;
        GetProcessedNames(arrFileList, arrNames);
        FUZZ_CHECK(arrNames.GetSize() < arrFileList.GetSize());
    }
    return 0;
}
