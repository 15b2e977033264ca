#include "update/ServerHost.h"

CString UpdateServerHost()
{
    return TOLVANE_UPDATE_HOST;
}

CString UpdateServerScheme()
{
    return TOLVANE_UPDATE_SCHEME;
}
