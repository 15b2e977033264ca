// The worker that carries out one update run: the version check, the
// download pass, then the installation and the restart of the reader.
#pragma once

#include "update/RunState.h"

// The thread procedure. Its argument is a CRunState with a reference held
// for the worker, which it releases when it returns, after it has recorded the
// run's result there. The exit code is 0 when the run reached its end and -1
// when it stopped on a failure.
DWORD WINAPI UpdateThread(LPVOID pParam);

// The same run against the given update server host, by the built-in
// scheme; tests call it directly.
int RunUpdate(CRunState& state, const CString& strHost);
