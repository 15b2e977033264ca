// Windows of the toolkit: CWnd wraps a window handle it does not own, the
// message map routes a window's messages to member handlers, and CPaintDC and
// CRect help with painting.
//
// A message map is declared in the class with DECLARE_MESSAGE_MAP() and
// defined beside its code:
//     BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//         ON_WM_PAINT()
//         ON_WM_QUERYDRAGICON()
//     END_MESSAGE_MAP()
// A message that no map of the class or its bases names gets the default
// handling of the window (DefWindowProc).
#pragma once

#include "platform/system.h"
#include "text.h"

// Marks message handlers in class declarations, as in any MFC program.
#define afx_msg

class CCmdTarget;
class CWnd;
class CDataExchange;

// A map entry calls its handler through a small function made by the ON_
// macro, which casts the window to the class of the map and converts the
// handler's result into the message's result.
typedef LRESULT (*AFX_PMSGHANDLER)(CWnd* pWnd, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    AFX_PMSGHANDLER pfnHandler;  // NULL ends the map
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                \
    const AFX_MSGMAP* theClass::GetMessageMap() const                         \
    {                                                                         \
        return GetThisMessageMap();                                           \
    }                                                                         \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                           \
    {                                                                         \
        typedef theClass ThisClass;                                           \
        typedef baseClass TheBaseClass;                                       \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {
#define END_MESSAGE_MAP()                                                     \
            { 0, nullptr }                                                    \
        };                                                                    \
        static_assert(sizeof(ThisClass) > 0, "the map's class is complete"); \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, \
                                              &messageEntries[0]};            \
        return &messageMap;                                                   \
    }

#define ON_WM_PAINT()                                                 \
    {WM_PAINT, [](CWnd* pWnd, WPARAM, LPARAM) -> LRESULT {            \
         static_cast<ThisClass*>(pWnd)->OnPaint();                    \
         return 0;                                                    \
     }},
#define ON_WM_QUERYDRAGICON()                                         \
    {WM_QUERYDRAGICON, [](CWnd* pWnd, WPARAM, LPARAM) -> LRESULT {    \
         return reinterpret_cast<LRESULT>(                            \
             static_cast<ThisClass*>(pWnd)->OnQueryDragIcon());       \
     }},

// The root of every class with a message map.
class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CRect : public RECT {
public:
    CRect();
    CRect(int l, int t, int r, int b);
    CRect(const RECT& rect);
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
    operator const RECT*() const { return this; }
};

class CDC {
public:
    CDC() : m_hDC(NULL) {}
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon);

    HDC m_hDC;
};

// Begins painting the window on construction and ends it on destruction;
// only for use inside the handler of WM_PAINT.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

class CWnd : public CCmdTarget {
public:
    CWnd();
    // The window is not destroyed: a CWnd only refers to it.
    ~CWnd() override;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // A CWnd for any window handle, NULL for NULL. The object is a temporary
    // one of a small pool shared by all threads: use it at once and do not
    // keep the pointer; it refers to another window after a few dozen more
    // calls of FromHandle or GetDlgItem.
    static CWnd* FromHandle(HWND hWnd);

    BOOL Attach(HWND hWndNew);
    HWND Detach();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    void SetWindowText(LPCSTR lpszString);
    int GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CString& rString) const;
    void SetDlgItemText(int nID, LPCSTR lpszString);
    int GetDlgItemText(int nID, LPSTR lpStr, int nMaxCount) const;
    int GetDlgItemText(int nID, CString& rString) const;

    // A temporary CWnd (see FromHandle) for the child, NULL when there is none.
    CWnd* GetDlgItem(int nID) const;
    void GetDlgItem(int nID, HWND* phWnd) const;

    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL DestroyWindow();

    // The window message box: owned by this window, with exactly the given
    // caption (NULL: the application title) and type.
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = NULL, UINT nType = MB_OK);

    // Runs the data exchange; FALSE when it raised an error of the family.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // The message's way through the map: the map's handler, or else
    // OnCommand for WM_COMMAND and the default handling for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being handled now.
    LRESULT Default();

    // The default painting: validates the window.
    void OnPaint();
    // No drag icon of its own: the default handling chooses one.
    HCURSOR OnQueryDragIcon();

    // Returns TRUE with *pResult set when a map entry handled the message.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()

private:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_currentMessage;
};
