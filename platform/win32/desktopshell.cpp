#include "platform/desktopshell.h"

#include "platform/system.h"

#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <stdlib.h>

namespace {

// The shell answers in a fraction of a second; a hung Explorer must not keep
// the reader from coming back, nor the updater from ending.
const DWORD kShellAnswerMs = 10000;

// The request's gate: the caller's giving up and the thread's last call are
// decided once, so the program is never started both ways.
const LONG kPending = 0;
const LONG kCalling = 1;
const LONG kAbandoned = 2;

// The steps of asking the shell, as the record names them: the thread's
// eleven, in order, then the caller's own.
const char* const kSteps[] = {
    "CoInitializeEx", "CoCreateInstance", "FindWindowSW", "IServiceProvider", "QueryService",
    "QueryActiveShellView", "GetItemObject", "IShellFolderViewDual", "get_Application", "IShellDispatch2",
    "ShellExecute", "", "memory", "CreateThread", "the wait",
};
const LONG kShellTookIt = 11;  // past the thread's last step: the shell has the start
const LONG kMemoryStep = 12;
const LONG kThreadStep = 13;
const LONG kWaitStep = 14;
const LONG kUnanswered = 15;  // the last call made, and no answer to it

// What the caller and the asking thread share; the last one to let go of it
// frees it, as the caller may stop waiting while the thread still works.
struct ShellRequest {
    LONG volatile nReferences;
    LONG volatile nGate;
    BSTR bstrTexts[2];  // the program's path and the working folder
    LONG nStep;  // the step that failed, kShellTookIt when none did
    HRESULT hrStep;
};

// A copy of the text in the system code page as a BSTR; null when out of
// memory.
BSTR WideText(const char* pszText)
{
    int nLength = MultiByteToWideChar(CP_ACP, 0, pszText, -1, NULL, 0);
    if (nLength <= 0)
        return NULL;
    BSTR bstr = SysAllocStringLen(NULL, static_cast<UINT>(nLength - 1));
    if (bstr != NULL)
        MultiByteToWideChar(CP_ACP, 0, pszText, -1, bstr, nLength);
    return bstr;
}

// Inlined at both its callers, which keeps the program's unwind tables small.
[[gnu::always_inline]] inline void Release(ShellRequest* pRequest)
{
    if (InterlockedDecrement(&pRequest->nReferences) != 0)
        return;
    SysFreeString(pRequest->bstrTexts[0]);
    SysFreeString(pRequest->bstrTexts[1]);
    free(pRequest);
}

// The desktop window's shell view knows the shell's automation object, whose
// ShellExecute runs in the shell's own process. Each step's interface is
// kept in held until the end, where all are released.
void AskShell(ShellRequest& request, IUnknown* held[9])
{
    IShellWindows*& windows = reinterpret_cast<IShellWindows*&>(held[0]);
    IDispatch*& desktop = reinterpret_cast<IDispatch*&>(held[1]);
    IServiceProvider*& services = reinterpret_cast<IServiceProvider*&>(held[2]);
    IShellBrowser*& browser = reinterpret_cast<IShellBrowser*&>(held[3]);
    IShellView*& view = reinterpret_cast<IShellView*&>(held[4]);
    IDispatch*& background = reinterpret_cast<IDispatch*&>(held[5]);
    IShellFolderViewDual*& folderView = reinterpret_cast<IShellFolderViewDual*&>(held[6]);
    IDispatch*& application = reinterpret_cast<IDispatch*&>(held[7]);
    IShellDispatch2*& shell = reinterpret_cast<IShellDispatch2*&>(held[8]);

    LONG& nStep = request.nStep;
    HRESULT& hr = request.hrStep;
    nStep = 1;
    hr = CoCreateInstance(CLSID_ShellWindows, NULL, CLSCTX_ALL, IID_IShellWindows, (void**)&windows);
    if (hr == S_OK) {
        ++nStep;
        VARIANT location = {};
        V_VT(&location) = VT_I4;
        V_I4(&location) = CSIDL_DESKTOP;
        VARIANT root = {};
        long nWindow = 0;
        hr = windows->FindWindowSW(&location, &root, SWC_DESKTOP, &nWindow, SWFO_NEEDDISPATCH, &desktop);
        // S_FALSE, or no object, when no desktop window is registered.
        if (desktop == NULL && hr == S_OK)
            hr = S_FALSE;
    }
    if (hr == S_OK) {
        ++nStep;
        hr = desktop->QueryInterface(IID_IServiceProvider, (void**)&services);
    }
    if (hr == S_OK) {
        ++nStep;
        hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, (void**)&browser);
    }
    if (hr == S_OK) {
        ++nStep;
        hr = browser->QueryActiveShellView(&view);
    }
    if (hr == S_OK) {
        ++nStep;
        hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, (void**)&background);
    }
    if (hr == S_OK) {
        ++nStep;
        hr = background->QueryInterface(IID_IShellFolderViewDual, (void**)&folderView);
    }
    if (hr == S_OK) {
        ++nStep;
        hr = folderView->get_Application(&application);
    }
    if (hr == S_OK) {
        ++nStep;
        hr = application->QueryInterface(IID_IShellDispatch2, (void**)&shell);
    }
    if (hr != S_OK || InterlockedCompareExchange(&request.nGate, kCalling, kPending) != kPending)
        return;
    ++nStep;
    // The variants only lend the request's text; no arguments and no verb
    // ask for the program's own default, "open".
    VARIANT directory = {};
    V_VT(&directory) = VT_BSTR;
    V_BSTR(&directory) = request.bstrTexts[1];
    VARIANT show = {};
    V_VT(&show) = VT_I4;
    V_I4(&show) = SW_SHOW;
    VARIANT none = {};
    hr = shell->ShellExecute(request.bstrTexts[0], none, directory, none, show);
    // Only a failure says that nothing was started.
    if (SUCCEEDED(hr))
        ++nStep;
}

DWORD WINAPI AskShellThread(LPVOID pParameter)
{
    ShellRequest* pRequest = static_cast<ShellRequest*>(pParameter);
    // An apartment of the thread's own, whatever the caller's thread uses.
    pRequest->hrStep = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(pRequest->hrStep)) {
        IUnknown* held[9] = {};
        AskShell(*pRequest, held);
        for (IUnknown* pInterface : held) {
            if (pInterface != NULL)
                pInterface->Release();
        }
        CoUninitialize();
    }
    Release(pRequest);
    return 0;
}

// The step at which asking failed, kShellTookIt or kUnanswered.
LONG AskShellToStart(ShellRequest* pRequest, HRESULT& hr)
{
    hr = E_OUTOFMEMORY;
    if (pRequest->bstrTexts[0] == NULL || pRequest->bstrTexts[1] == NULL)
        return kMemoryStep;
    InterlockedIncrement(&pRequest->nReferences);
    HANDLE hThread = CreateThread(NULL, 0, AskShellThread, pRequest, 0, NULL);
    if (hThread == NULL) {
        InterlockedDecrement(&pRequest->nReferences);
        hr = HRESULT_FROM_WIN32(GetLastError());
        return kThreadStep;
    }
    DWORD dwWaited = WaitForSingleObject(hThread, kShellAnswerMs);
    CloseHandle(hThread);
    if (dwWaited == WAIT_OBJECT_0) {
        hr = pRequest->hrStep;
        return pRequest->nStep;
    }
    // Given up before its last call, the thread will not make it; once that
    // is made, the shell may still start the program.
    hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    return InterlockedCompareExchange(&pRequest->nGate, kAbandoned, kPending) == kPending ? kWaitStep : kUnanswered;
}

}  // namespace

DesktopStart StartAsDesktopUser(const char* pszFile)
{
    DesktopStart start = {kDesktopStartShellFailed, kSteps[kMemoryStep], static_cast<unsigned long>(E_OUTOFMEMORY)};
    ShellRequest* pRequest = static_cast<ShellRequest*>(calloc(1, sizeof(ShellRequest)));
    if (pRequest != NULL) {
        pRequest->nReferences = 1;
        // The shell would start the program in its own working folder; a
        // direct start takes ours, so the shell is given ours.
        char szCurrent[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof szCurrent, szCurrent);
        const char* texts[2] = {pszFile, szCurrent};
        for (int i = 0; i < 2; ++i)
            pRequest->bstrTexts[i] = WideText(texts[i]);
        HRESULT hr;
        LONG nStep = AskShellToStart(pRequest, hr);
        Release(pRequest);
        start.ulError = static_cast<unsigned long>(hr);
        if (nStep == kShellTookIt)
            start.route = kDesktopStartByShell;
        else if (nStep == kUnanswered)
            start.route = kDesktopStartShellUnanswered;
        else
            start.pszStep = kSteps[nStep];
    }
    if (start.route == kDesktopStartShellFailed)
        ShellExecuteA(NULL, "open", pszFile, "", "", SW_SHOW);
    return start;
}
