// What the test servers that run a real program (nginx, squid, Apache,
// lighttpd) share: ending the process they started and the folder it used,
// and reading its logs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Polls every 10 ms until ready() holds: true then. False when the process
// ended first (pid becomes -1) or the seconds have passed; the caller then
// reports the server's log and stops it.
bool WaitUntilServing(pid_t& pid, const std::function<bool()>& ready, int seconds);

// Asks the server to end (SIGTERM, every server's fast shutdown), waits up
// to 5 s for it, then kills its process group. With bKillGroup the group is
// killed in any case, for workers that outlive their master. Then removes
// the folder. Both become empty (-1, "").
void EndServerProcess(pid_t& pid, std::string& folder, bool bKillGroup = false);

// The whole content of a file, byte for byte, or the empty text.
std::string ReadWholeFile(const std::string& path);
