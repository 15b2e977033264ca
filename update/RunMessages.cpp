#include "update/RunMessages.h"

const char kUpToDateText[] = "已经是最新版本了!";
const char kUpToDateCaption[] = "Tolvane Update";
const char kFailureText[] = "升级失败，请检测网络后，重新升级...";

void ShowFailureMessage(const CRunState& state)
{
    MessageBoxA(state.m_hWnd, kFailureText, AfxGetAppName(), MB_OK | MB_ICONEXCLAMATION);
}
