// Text conversion between encodings, for the places where the posix layer
// meets the host: file names, dialog template texts and the terminal.
#pragma once

#include <cstddef>
#include <string>

// What a conversion puts in place of an input sequence it cannot convert
// (invalid in the source encoding or absent from the target).
enum class TolvaneUnconvertible {
    KeepBytes,     // the sequence's bytes, unchanged
    QuestionMark,  // one "?", as the system's own conversion writes
};

// Converts text with iconv. An unconvertible sequence is replaced as mode
// says and conversion goes on nUnit bytes after its start (the width of one
// source code unit). Uses a descriptor of its own, so it is safe on any
// thread. Returns the text unchanged when iconv knows neither encoding.
std::string TolvaneConvertText(const std::string& text, const char* to, const char* from, TolvaneUnconvertible mode,
                               size_t nUnit = 1);
