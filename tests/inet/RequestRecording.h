// Recording what a client sends: a scripted server answers one fixed reply
// and keeps the exact request bytes, so the same recording serves any client
// (the page fetch of this build, or the Windows program under Wine).
#pragma once

#include "tests/support/ScriptedServer.h"

#include <functional>
#include <string>

// Runs client(url) against a server on address that answers every request
// with a short "200 OK" page, and returns the bytes of the first request.
std::string RecordRequest(const std::string& address, const std::string& path,
                          const std::function<void(const std::string& url)>& client);

// The bytes written so a person can read them: CR and LF as \r and \n, other
// control and high bytes as \xNN.
std::string VisibleBytes(const std::string& bytes);

// What the page fetch makes of a body: every LF becomes CR LF, and a last
// line without LF gets CR LF.
std::string FetchedText(const std::string& body);

// A complete reply with Content-Length for the body.
std::string Reply(const std::string& status, const std::string& body, const std::string& extraHeaders = "");
