// Starting a program as the person at the desktop would, rather than as
// ourselves. A program that the system raised to administrator rights hands
// them to every child it starts; the desktop's shell (Explorer on Windows)
// runs at the person's own level, so a program that the shell starts for us
// runs there too, as if it had been opened from the desktop. The shell is
// asked on every run: when we run at the person's level already, it starts
// the program at that same level. Where there is no shell to ask, or asking
// fails, the program is started directly, so it is started once either way.
#pragma once

// Which way a program was started.
enum DesktopStartRoute {
    kDesktopStartNoShell,          // directly: this system has no desktop shell to ask
    kDesktopStartShellFailed,      // directly, after a step of asking the shell failed
    kDesktopStartByShell,          // by the desktop's shell
    kDesktopStartShellUnanswered,  // handed to the shell, which has not answered; not started again
};

struct DesktopStart {
    DesktopStartRoute route;
    const char* pszStep;    // for kDesktopStartShellFailed: the step that failed, a static text
    unsigned long ulError;  // and what it returned (an HRESULT)
};

// Opens the program at pszFile (a Windows path in the system code page)
// without arguments, in our working folder, in a shown window, and does not
// wait for it. As with ShellExecuteA's "open", a program that fails to run
// once started is not reported. Any thread may call it: COM is set up and
// torn down on a thread of the call's own, and the call returns within about
// ten seconds even when the shell hangs.
DesktopStart StartAsDesktopUser(const char* pszFile);
