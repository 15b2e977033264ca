// Modal dialogs built from an extended dialog template (DLGTEMPLATEEX) of the
// embedded resources, the dialog window class "#32770" and its default
// handling.
#include "platform/posix/window.h"

#include "platform/posix/charset.h"

#include <algorithm>

namespace tolvane {
namespace {

struct TemplateItem {
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::string className;
    std::string text;
};

struct DialogTemplate {
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string title;
    bool hasFont = false;
    TolvaneDialogFont font;
    std::vector<TemplateItem> items;
};

// Reads little-endian fields of a template, remembering whether it ran past
// the end.
class TemplateReader {
public:
    TemplateReader(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}

    bool Failed() const { return m_failed; }

    WORD Word()
    {
        if (m_offset + 2 > m_size) {
            m_failed = true;
            return 0;
        }
        WORD value = static_cast<WORD>(m_data[m_offset] | m_data[m_offset + 1] << 8);
        m_offset += 2;
        return value;
    }

    DWORD Dword()
    {
        DWORD low = Word();
        return low | static_cast<DWORD>(Word()) << 16;
    }

    BYTE Byte()
    {
        if (m_offset + 1 > m_size) {
            m_failed = true;
            return 0;
        }
        return m_data[m_offset++];
    }

    void AlignToDword() { m_offset = (m_offset + 3) & ~static_cast<size_t>(3); }

    void Skip(size_t count)
    {
        if (count > m_size - std::min(m_offset, m_size))
            m_failed = true;
        m_offset += count;
    }

    // A zero-terminated UTF-16 string, converted to code page 936.
    std::string String()
    {
        std::u16string units;
        for (WORD unit = Word(); unit != 0 && !m_failed; unit = Word())
            units.push_back(static_cast<char16_t>(unit));
        return ToCodePage936(units);
    }

    // An sz_Or_Ord field: nothing (0), an ordinal (0xFFFF, id) or a string.
    // Ordinals come back in *ordinal with an empty text.
    std::string StringOrOrdinal(WORD* ordinal)
    {
        *ordinal = 0;
        if (m_offset + 2 > m_size) {
            m_failed = true;
            return std::string();
        }
        WORD first = static_cast<WORD>(m_data[m_offset] | m_data[m_offset + 1] << 8);
        if (first == 0) {
            m_offset += 2;
            return std::string();
        }
        if (first == 0xFFFF) {
            m_offset += 2;
            *ordinal = Word();
            return std::string();
        }
        return String();
    }

private:
    // A character code page 936 lacks becomes "?", as the system's own
    // conversion does.
    static std::string ToCodePage936(const std::u16string& units)
    {
        std::string input;
        for (char16_t unit : units) {
            input.push_back(static_cast<char>(unit & 0xFF));
            input.push_back(static_cast<char>(unit >> 8));
        }
        return TolvaneConvertText(input, "CP936", "UTF-16LE", TolvaneUnconvertible::QuestionMark, 2);
    }

    const unsigned char* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_failed = false;
};

const char* ClassOfAtom(WORD atom)
{
    switch (atom) {
    case 0x80:
        return "Button";
    case 0x81:
        return "Edit";
    case 0x82:
        return "Static";
    case 0x83:
        return "ListBox";
    case 0x84:
        return "ScrollBar";
    case 0x85:
        return "ComboBox";
    }
    return "";
}

bool ParseTemplate(const unsigned char* data, size_t size, DialogTemplate* dialog)
{
    TemplateReader reader(data, size);
    WORD version = reader.Word();
    WORD signature = reader.Word();
    if (version != 1 || signature != 0xFFFF)
        return false;
    reader.Dword();
    dialog->exStyle = reader.Dword();
    dialog->style = reader.Dword();
    WORD count = reader.Word();
    dialog->x = static_cast<short>(reader.Word());
    dialog->y = static_cast<short>(reader.Word());
    dialog->cx = static_cast<short>(reader.Word());
    dialog->cy = static_cast<short>(reader.Word());
    WORD ordinal;
    reader.StringOrOrdinal(&ordinal);
    reader.StringOrOrdinal(&ordinal);
    dialog->title = reader.StringOrOrdinal(&ordinal);
    // A headless dialog never draws with its font; it is kept for tests.
    if (dialog->style & DS_SETFONT) {
        dialog->hasFont = true;
        dialog->font.pointSize = reader.Word();
        dialog->font.weight = reader.Word();
        dialog->font.italic = reader.Byte();
        dialog->font.charset = reader.Byte();
        dialog->font.typeface = reader.String();
    }
    for (WORD i = 0; i < count && !reader.Failed(); ++i) {
        reader.AlignToDword();
        TemplateItem item;
        reader.Dword();
        item.exStyle = reader.Dword();
        item.style = reader.Dword();
        item.x = static_cast<short>(reader.Word());
        item.y = static_cast<short>(reader.Word());
        item.cx = static_cast<short>(reader.Word());
        item.cy = static_cast<short>(reader.Word());
        item.id = reader.Dword();
        item.className = reader.StringOrOrdinal(&ordinal);
        if (ordinal)
            item.className = ClassOfAtom(ordinal);
        item.text = reader.StringOrOrdinal(&ordinal);
        reader.Skip(reader.Word());
        dialog->items.push_back(item);
    }
    return !reader.Failed();
}

void RecordDialogUnits(HWND hwnd, short x, short y, short cx, short cy)
{
    std::lock_guard<std::mutex> guard(WindowLock());
    if (auto window = FindLiveWindow(hwnd)) {
        window->hasDialogUnits = true;
        window->dialogUnits = RECT{x, y, x + cx, y + cy};
    }
}

// Creates the dialog and its controls; null when a control's class is not
// registered, as DialogBox fails on Windows.
HWND CreateFromTemplate(const DialogTemplate& dialog, HWND owner, DLGPROC proc)
{
    HWND hwnd = CreateWindowInternal(dialog.exStyle, "#32770", dialog.title, dialog.style,
                                     DialogUnitsToPixelsX(dialog.x), DialogUnitsToPixelsY(dialog.y),
                                     DialogUnitsToPixelsX(dialog.cx), DialogUnitsToPixelsY(dialog.cy), owner, 0);
    if (!hwnd)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hwnd);
        window->isDialog = true;
        window->dialogProc = proc;
        window->hasDialogFont = dialog.hasFont;
        window->dialogFont = dialog.font;
    }
    RecordDialogUnits(hwnd, dialog.x, dialog.y, dialog.cx, dialog.cy);
    for (const TemplateItem& item : dialog.items) {
        HWND control = CreateWindowInternal(item.exStyle, item.className, item.text, item.style | WS_CHILD,
                                            DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y),
                                            DialogUnitsToPixelsX(item.cx), DialogUnitsToPixelsY(item.cy), hwnd,
                                            static_cast<int>(item.id));
        if (!control) {
            DestroyWindow(hwnd);
            return nullptr;
        }
        RecordDialogUnits(control, item.x, item.y, item.cx, item.cy);
    }
    return hwnd;
}

bool ReturnsResultDirectly(UINT message)
{
    // These messages take the dialog procedure's own return value; every
    // other handled message answers with DWLP_MSGRESULT.
    return message == WM_INITDIALOG || message == WM_QUERYDRAGICON || (message >= 0x0132 && message <= 0x0138);
}

}  // namespace

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DLGPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        if (auto window = FindLiveWindow(hwnd))
            proc = window->dialogProc;
    }
    INT_PTR handled = proc ? proc(hwnd, message, wParam, lParam) : FALSE;
    if (!handled)
        return DefDlgProcA(hwnd, message, wParam, lParam);
    if (ReturnsResultDirectly(message))
        return handled;
    std::lock_guard<std::mutex> guard(WindowLock());
    auto window = FindLiveWindow(hwnd);
    return window ? window->dialogMessageResult : 0;
}

}  // namespace tolvane

using namespace tolvane;

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam)
{
    HRSRC resource = FindResourceA(hInstance, lpTemplateName, RT_DIALOG);
    if (!resource)
        return -1;
    DialogTemplate dialog;
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(hInstance, resource)));
    if (!data || !ParseTemplate(data, SizeofResource(hInstance, resource), &dialog))
        return -1;
    HWND hwnd = CreateFromTemplate(dialog, hWndParent, lpDialogFunc);
    if (!hwnd)
        return -1;
    std::shared_ptr<Window> window;
    HWND firstControl = nullptr;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        window = FindLiveWindow(hwnd);
        if (window && !window->children.empty())
            firstControl = window->children.front();
    }
    NotifyWindowChanged(hwnd);
    bool ownerWasEnabled = hWndParent && IsWindowEnabled(hWndParent);
    if (ownerWasEnabled)
        EnableWindow(hWndParent, FALSE);
    SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), dwInitParam);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(WindowLock());
            if (!window->alive || window->dialogEnded)
                break;
        }
        MSG message;
        if (!GetMessageA(&message, nullptr, 0, 0)) {
            // The quit message belongs to the loop outside this dialog too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (!IsDialogMessageA(hwnd, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    if (ownerWasEnabled)
        EnableWindow(hWndParent, TRUE);
    INT_PTR result;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        result = window->dialogResult;
    }
    DestroyWindow(hwnd);
    return result;
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult)
{
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        auto window = FindLiveWindow(hDlg);
        if (!window || !window->isDialog)
            return FALSE;
        window->dialogEnded = true;
        window->dialogResult = nResult;
    }
    // Wakes the modal loop when another thread ends the dialog.
    PostMessageA(hDlg, WM_NULL, 0, 0);
    return TRUE;
}

LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_CLOSE:
        // Closing a dialog is its cancel command; the dialog procedure decides.
        PostMessageA(hDlg, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
        return 0;
    case WM_INITDIALOG:
    case WM_COMMAND:
        return 0;
    }
    return DefWindowProcA(hDlg, Msg, wParam, lParam);
}

BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg)
{
    if (!lpMsg || !lpMsg->hwnd)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(WindowLock());
        HWND hwnd = lpMsg->hwnd;
        while (hwnd && hwnd != hDlg) {
            auto window = FindLiveWindow(hwnd);
            hwnd = window ? window->parent : nullptr;
        }
        if (!hwnd || !FindLiveWindow(hDlg))
            return FALSE;
    }
    if (lpMsg->message == WM_KEYDOWN && (lpMsg->wParam == VK_RETURN || lpMsg->wParam == VK_ESCAPE)) {
        int command = lpMsg->wParam == VK_RETURN ? IDOK : IDCANCEL;
        SendMessageA(hDlg, WM_COMMAND, command, reinterpret_cast<LPARAM>(GetDlgItem(hDlg, command)));
        return TRUE;
    }
    if (lpMsg->message == WM_CHAR && (lpMsg->wParam == '\r' || lpMsg->wParam == 0x1B))
        return TRUE;
    DispatchMessageA(lpMsg);
    return TRUE;
}
