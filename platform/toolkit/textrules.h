// The small rules of text that the updater's readers and writers share: hex
// digits, letter case, decimal numbers and the fixed places of an HTTP reply
// header. Each works on bytes the caller owns, reads no byte beyond the
// length it is given (or the terminating zero of a zero-terminated text),
// allocates nothing unless it returns a CString, keeps no state and may be
// called on any thread.
#pragma once

#include "platform/toolkit/text.h"

#include <cstddef>

// The value of a hex digit of either case, 0 to 15; -1 for any other byte.
int HexDigitValue(char ch);

// The value of a digit of 0-9 or a-f, 0 to 15; -1 for any other byte,
// capitals included: the forms that we write ourselves are lowercase.
int LowerHexDigitValue(char ch);

// The lowercase hex digit of the low four bits of nValue.
char LowerHexDigit(unsigned nValue);

// The letter of the other case for A-Z (LowerAscii) or a-z (UpperAscii);
// every other byte, the bytes of double-byte characters included, as it is.
char LowerAscii(char ch);
char UpperAscii(char ch);

// True when the nLength bytes at pText are the zero-terminated word, with
// ASCII letters compared without regard to case and every other byte as it
// is. pText may hold zeros; it is never read beyond nLength.
bool EqualsNoCase(const char* pText, size_t nLength, const char* pszWord);

// The same for two counted texts, either of which may hold zeros.
bool EqualsNoCase(const char* pText, size_t nLength, const char* pOther, size_t nOther);

// True when the last bytes of the text are the ending, compared as
// EqualsNoCase does, byte for byte from the end. An ending that begins with
// a byte below 0x40, such as ".", never matches from inside a double-byte
// character, whose trail byte is 0x40 or above.
bool EndsWithNoCase(const CString& strText, const char* pszEnding);

// The text with every letter that Windows takes as the same in a file name
// turned into its capital: ASCII a-z, and the cased letters of code page 936
// (full-width Latin, Greek, Cyrillic, small Roman numerals). A double-byte
// character is taken as a whole, so an ASCII trail byte is never changed; a
// lead byte at the end stays as it is. Two names are one file on Windows
// exactly when their folded forms are equal byte for byte.
CString FoldCase(const CString& strText);

// Reads the nLength bytes at pText as a decimal number: 1 to nMaxDigits
// digits, nothing else (no sign, no blank), at most llMax (nMaxDigits at
// most 18, so no sum overflows). True with the value through pllValue;
// false for an empty text, a byte that is no digit, too many digits or a
// value above llMax, and *pllValue is then left untouched.
bool ParseBoundedDecimal(const char* pText, int nLength, int nMaxDigits, long long llMax, long long* pllValue);

// The standard C decimal conversion (strtol in the C locale) of a field
// value: leading white space, an optional sign, digits up to the first other
// byte; 0 without digits or for nullptr; a number outside the signed 32-bit
// range gives the nearest bound.
LONG ParseDecimal(LPCSTR pszText);

// Writes nValue in decimal digits and a terminating zero, at most 11 bytes,
// and returns the number of digits. Written by hand: the C runtime's
// formatter would be the largest part of Update.exe.
int FormatDecimal(DWORD dwValue, char* pszText);

// True when the nLength bytes at pText end with the CR LF CR LF that ends a
// reply header.
bool EndsHeader(const char* pText, int nLength);

// The three status bytes of a reply header ("HTTP/1.1 200 ..." gives
// "200"): the 10th to 12th bytes, or nullptr when the header is shorter than
// 12 bytes. The bytes are returned as they are; callers check for digits.
const char* ReplyStatus(const char* pszHeader, int nLength);

// One field line of a reply header: the bytes before its first colon and
// the bytes after it, up to the line's end without its CR, both as they are
// (blanks included). Both point into the caller's header.
struct HeaderField {
    const char* pName;
    int nName;
    const char* pValue;
    int nValue;
};

// Steps through the field lines of the nLength bytes of a reply header:
// every line after the first (the status line) that holds a colon, lines
// ended by LF with or without a CR before it, a last line without one
// included. nPos is where to go on from, 0 at first. True with the next
// field; false once no line is left. Bytes searched for (LF, CR, ":") are
// never the trail byte of a double-byte character, so it reads byte by byte.
bool NextHeaderField(const char* pHeader, int nLength, int& nPos, HeaderField& field);

// The bytes without the blanks (space, tab) at either end, in place.
void TrimBlanks(const char*& pText, int& nLength);
