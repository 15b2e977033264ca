// Seams of the posix window system for tests: they answer message boxes in
// place of a person and read what a person would have seen. Programs never
// need them.
#pragma once

#include "platform/system.h"

#include <string>
#include <vector>

// Answers every message box shown from now on (any thread) in place of the
// person; null restores the default answer. The hook runs on the thread that
// shows the box, while the owner is disabled. Returning 0 keeps the box open:
// the thread then handles its sent and posted messages for a moment and asks
// the hook again.
typedef int (*TolvaneMessageBoxHook)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
void TolvaneSetMessageBoxHook(TolvaneMessageBoxHook hook);

struct TolvaneShownMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

// Every message box shown so far in this process, in the order they opened.
std::vector<TolvaneShownMessageBox> TolvaneShownMessageBoxes();

// The rectangle of a window created from a dialog template, in the dialog
// units of the template (right = x + cx, bottom = y + cy). FALSE for other
// windows.
BOOL TolvaneGetDialogUnitRect(HWND hwnd, RECT* rect);

// The font that a dialog's template names (DS_SETFONT).
struct TolvaneDialogFont {
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string typeface;  // code page 936
};

// The font of a dialog created from a template with DS_SETFONT. FALSE for
// other windows.
BOOL TolvaneGetDialogFont(HWND hwnd, TolvaneDialogFont* font);

// Where DrawIcon last drew into the window's painting context, and which icon.
// FALSE when nothing was drawn.
BOOL TolvaneGetLastDrawnIcon(HWND hwnd, POINT* position, HICON* icon);
