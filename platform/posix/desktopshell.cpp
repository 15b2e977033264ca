#include "platform/desktopshell.h"

#include "platform/system.h"

DesktopStart StartAsDesktopUser(const char* pszFile)
{
    ShellExecuteA(NULL, "open", pszFile, "", "", SW_SHOW);
    DesktopStart start = {kDesktopStartNoShell, nullptr, 0};
    return start;
}
