// CProgressCtrl: the system's progress bar ("msctls_progress32"), bound to a
// dialog control with DDX_Control. It adds nothing to CWnd: the program sends
// the bar its PBM_* messages itself, through the bar's window handle, from
// the worker thread as well.
#pragma once

#include "window.h"

class CProgressCtrl : public CWnd {
public:
    CProgressCtrl() = default;
};
