/*
 * Starts a one-reply server to capture a client's request, and builds the replies, expected texts
 * and readable byte strings that the tests compare.
 */
#include "tests/inet/RequestRecording.h"

#include <cstdio>

std::string RecordRequest(const std::string& address, const std::string& path,
                          const std::function<void(const std::string& url)>& client)
{
    ScriptedServer server(address, ServerScript().Send(Reply("200 OK", "recorded\n")));
    client(server.Url(path));
    // The record is read only after this wait, so the request is complete. Without a connection
    // the result is an empty string.
    server.WaitUntilDone(1);
    std::vector<ServerConnection> connections = server.Connections();
    return connections.empty() ? std::string() : connections.front().request;
}

std::string VisibleBytes(const std::string& bytes)
{
    std::string visible;
    // Unsigned, so that bytes from 0x80 up are positive and print as two digits.
    for (unsigned char ch : bytes) {
        if (ch == '\r') {
            visible += "\\r";
        } else if (ch == '\n') {
            // Doubled, so a backslash in the data differs from an escape.
            visible += "\\n";
        } else if (ch == '\\') {
            visible += "\\\\";
        } else if (ch < 0x20 || ch >= 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", ch);
            visible += escaped;
        } else {
            visible += static_cast<char>(ch);
        }
    }
    return visible;
}

std::string FetchedText(const std::string& body)
{
    std::string text;
    for (char ch : body) {
        if (ch == '\n') {
            text += "\r\n";
        } else {
            text += ch;
        }
    }
    // An empty body stays empty.
    if (!body.empty() && body.back() != '\n') {
        text += "\r\n";
    }
    return text;
}

std::string Reply(const std::string& status, const std::string& body, const std::string& extraHeaders)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
           "\r\n" + body;
}
