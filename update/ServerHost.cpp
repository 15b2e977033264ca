#include "update/ServerHost.h"

CString UpdateServerHost()
{
    return TOLVANE_UPDATE_HOST;
}
