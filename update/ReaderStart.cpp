#include "update/ReaderStart.h"

#include "platform/desktopshell.h"
#include "platform/toolkit/runlog.h"
#include "platform/toolkit/textrules.h"

namespace {

// What the record says of each way, in the order of DesktopStartRoute.
const char* const kRouteTexts[] = {
    "",
    "reader: started directly, the desktop's shell failed at ",
    "reader: started by the desktop's shell",
    "reader: handed to the desktop's shell, no answer",
};

}  // namespace

void StartReader(const CString& strDirectory)
{
    DesktopStart start = StartAsDesktopUser(strDirectory + "Quillo.exe");
    // Where starting directly is the only way, that is not worth a line.
    if (start.route == kDesktopStartNoShell)
        return;
    // The step's result as Windows' documentation writes it, "0x80040154".
    char szResult[] = " (0x00000000)";
    for (int i = 0; i < 8; ++i)
        szResult[4 + i] = LowerHexDigit(static_cast<unsigned>(start.ulError >> (28 - 4 * i)));
    const char* parts[] = {kRouteTexts[start.route], "", ""};
    if (start.route == kDesktopStartShellFailed) {
        parts[1] = start.pszStep;
        parts[2] = szResult;
    }
    char szLine[160];
    size_t nLength = 0;
    for (const char* pPart : parts) {
        while (*pPart != '\0' && nLength < sizeof szLine - 1)
            szLine[nLength++] = *pPart++;
    }
    szLine[nLength] = '\0';
    RunLog(szLine);
}
