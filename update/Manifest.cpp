#include "update/Manifest.h"

void SplitText(CString strText, CString strSeparator, CStringArray& arrResult)
{
    arrResult.RemoveAll();
    int nPosition;
    while ((nPosition = strText.Find(strSeparator)) >= 0) {
        arrResult.Add(strText.Left(nPosition));
        strText = strText.Mid(nPosition + strSeparator.GetLength());
    }
    arrResult.Add(strText);
}

bool IsUpToDateReply(const CString& strReply)
{
    return strReply.Left(4) == "done";
}

bool IsProcessedName(const CString& strName)
{
    if (strName.Left(1) == "\\" || strName.Left(1) == "/" || strName.Find(':') >= 0)
        return false;
    // Path components lie between "\" or "/" separators; the search steps
    // over double-byte characters, so a 0x5C trail byte is no separator.
    CString strRest = strName;
    for (;;) {
        int nBackslash = strRest.Find('\\');
        int nSlash = strRest.Find('/');
        int nEnd = nBackslash < 0 ? nSlash : (nSlash < 0 ? nBackslash : (nBackslash < nSlash ? nBackslash : nSlash));
        CString strComponent = nEnd < 0 ? strRest : strRest.Left(nEnd);
        if (strComponent == "..")
            return false;
        if (nEnd < 0)
            return true;
        strRest = strRest.Mid(nEnd + 1);
    }
}

void GetProcessedNames(const CStringArray& arrFileList, CStringArray& arrNames)
{
    arrNames.RemoveAll();
    for (int i = 0; i + 1 < arrFileList.GetSize(); i++) {
        if (IsProcessedName(arrFileList.GetAt(i)))
            arrNames.Add(arrFileList.GetAt(i));
    }
}

CString NewVersionStatus(const CString& strVersion)
{
    return CString("检测到新版本:") + strVersion + "  正在升级到新版本.";
}
