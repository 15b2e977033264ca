#include "platform/system.h"

UINT WINAPI GetACP(void)
{
    return 936;
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar)
{
    return TestChar >= 0x81 && TestChar <= 0xFE;
}
