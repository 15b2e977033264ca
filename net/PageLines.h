// A page's body as the check reads it: split into lines at its line feeds,
// and each line followed by "\r\n".
#pragma once

#include "platform/toolkit/toolkit.h"
#include "platform/webpage.h"

class CPageLines : public WebPageSink {
public:
    // A manifest of thousands of names fits many times over; a body past
    // this is no page of ours, only a way to fill the memory.
    static constexpr size_t kMaxPageBytes = 1024 * 1024;

    // Takes the next bytes of the body. A line ends at a line feed (byte
    // 0x0A), which is dropped; every other byte stays, a carriage return
    // before the line feed included. False, the text then incomplete, when
    // the body grows past kMaxPageBytes or memory runs out.
    bool Receive(const char* pBytes, size_t nBytes) override;

    // Every line of the body so far, each followed by "\r\n", a last line
    // without a line feed too; empty for an empty body. Raises the toolkit's
    // memory error when memory runs out.
    CString GetText() const;

private:
    CString m_strText;
    bool m_bLineOpen = false;  // the last byte taken was no line feed
    size_t m_nBytes = 0;  // the body's bytes taken so far
};
