/*
 * Implements the Win32 call GetPrivateProfileStringA on a POSIX host by reading an INI file and
 * answering from its text. Each call reads and parses the file afresh into sections with their
 * entries, so nothing is cached and an edit to the file shows at the next call. The result then
 * leaves through one of two copy routines, one for a single value and one for a list of names,
 * which apply the buffer limits and compute the return count.
 */
#include "platform/system.h"

#include "platform/posix/paths.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

char FoldCase(char c)
{
    // Folds ASCII letters only, so the result does not depend on the C locale.
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

// Section and key names compare without regard to case. The second byte of a
// double-byte character is compared as it is, so that two different
// characters never fold together.
bool EqualIgnoringCase(const std::string& a, const char* b)
{
    size_t length = strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        // The cast keeps bytes above 0x7F from going negative where char is signed. Where 0x83 is
        // a lead byte, 0x83 0x61 and 0x83 0x41 stay different, though a plain fold would equate
        // 'a' and 'A'. A lead byte in last place has no partner and is compared as a single byte.
        if (IsDBCSLeadByte((BYTE)a[i]) && i + 1 < length) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            ++i;
        } else if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

struct Entry {
    std::string strKey;
    std::string strValue;
};

// Entries keep file order and may repeat a key; the lookup takes the first match.
struct Section {
    std::string strName;
    std::vector<Entry> entries;
};

bool ReadWholeFile(const std::string& path, std::string& content)
{
    // The e flag opens the file close-on-exec, so a child process does not inherit the descriptor.
    FILE* file = fopen(path.c_str(), "rbe");
    if (file == nullptr)
        return false;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        content.append(buffer, got);
    fclose(file);
    return true;
}

std::string Unquote(const std::string& value)
{
    // The size test keeps a lone quote from counting as both ends. Only one matching pair comes
    // off.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::vector<Section> Parse(const std::string& content)
{
    std::vector<Section> sections;
    size_t position = 0;
    while (position < content.size()) {
        // Either character ends a line, so CRLF yields an extra empty line, which is skipped
        // below.
        size_t end = content.find_first_of("\r\n", position);
        if (end == std::string::npos)
            end = content.size();
        std::string line = Trim(content.substr(position, end - position));
        position = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The name runs to the last bracket, so "[a]b]" names "a]b", and text after it is
            // dropped. With no closing bracket the rest of the line is the name.
            size_t close = line.rfind(']');
            size_t nameEnd = close == std::string::npos ? line.size() : close;
            sections.push_back(Section{Trim(line.substr(1, nameEnd - 1)), {}});
            continue;
        }
        // Lines before the first section belong to no section and are never
        // found.
        if (sections.empty())
            continue;
        size_t equals = line.find('=');
        // A line without '=' becomes a key with an empty value, so looking it up gives an empty
        // string and not the default.
        if (equals == std::string::npos)
            sections.back().entries.push_back(Entry{line, std::string()});
        else
            sections.back().entries.push_back(
                Entry{Trim(line.substr(0, equals)), Unquote(Trim(line.substr(equals + 1)))});
    }
    return sections;
}

// Copies under the cut that Windows applies: at most nSize - 1 bytes and a
// terminating zero. Returns the count copied.
DWORD CopyCut(const std::string& text, LPSTR lpReturnedString, DWORD nSize)
{
    // DWORD is unsigned, so nSize - 1 would wrap to a huge count if zero got past this test.
    if (lpReturnedString == nullptr || nSize == 0)
        return 0;
    DWORD count = text.size() < nSize - 1 ? (DWORD)text.size() : nSize - 1;
    memcpy(lpReturnedString, text.data(), count);
    lpReturnedString[count] = '\0';
    return count;
}

// A list of names, each zero-terminated, with one more zero at the end. When
// it does not fit, the list is cut and doubly terminated, and the count is
// nSize - 2, as Windows reports it.
DWORD CopyList(const std::vector<std::string>& names, LPSTR lpReturnedString, DWORD nSize)
{
    if (lpReturnedString == nullptr || nSize == 0)
        return 0;
    // Handled apart because nSize - 2 below would wrap.
    if (nSize == 1) {
        lpReturnedString[0] = '\0';
        return 0;
    }
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list.push_back('\0');
    }
    // The names "ab" and "c" make 5 bytes with their zeros. A buffer of 6 holds them and returns
    // 5; a buffer of 5 takes "ab" and its zero, then two more zeros, and returns 3.
    if (list.size() + 1 <= nSize) {
        memcpy(lpReturnedString, list.data(), list.size());
        lpReturnedString[list.size()] = '\0';
        // An empty list still needs two zeros, and nSize is at least 2 here.
        if (list.empty())
            lpReturnedString[1] = '\0';
        return (DWORD)list.size();
    }
    memcpy(lpReturnedString, list.data(), nSize - 2);
    lpReturnedString[nSize - 2] = '\0';
    lpReturnedString[nSize - 1] = '\0';
    return nSize - 2;
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName)
{
    // Windows drops the default's trailing blanks.
    std::string fallback = lpDefault != nullptr ? lpDefault : "";
    while (!fallback.empty() && IsBlank(fallback.back()))
        fallback.pop_back();

    std::string content;
    if (lpFileName == nullptr || !ReadWholeFile(TolvaneHostPath(lpFileName), content)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        if (lpAppName == nullptr || lpKeyName == nullptr)
            return CopyList({}, lpReturnedString, nSize);
        return CopyCut(fallback, lpReturnedString, nSize);
    }
    std::vector<Section> sections = Parse(content);

    // A null section name asks for the section names and takes precedence, whatever lpKeyName
    // holds. Repeated sections are listed each time they occur.
    if (lpAppName == nullptr) {
        std::vector<std::string> names;
        for (const Section& section : sections)
            names.push_back(section.strName);
        return CopyList(names, lpReturnedString, nSize);
    }
    for (const Section& section : sections) {
        if (!EqualIgnoringCase(section.strName, lpAppName))
            continue;
        if (lpKeyName == nullptr) {
            std::vector<std::string> keys;
            for (const Entry& entry : section.entries)
                keys.push_back(entry.strKey);
            return CopyList(keys, lpReturnedString, nSize);
        }
        for (const Entry& entry : section.entries) {
            if (EqualIgnoringCase(entry.strKey, lpKeyName)) {
                SetLastError(ERROR_SUCCESS);
                return CopyCut(entry.strValue, lpReturnedString, nSize);
            }
        }
        // Only the first section of that name is searched; a key found solely in a later duplicate
        // yields the default.
        break;
    }
    // Reached when the section or the key is absent, which reports the same error as an unreadable
    // file.
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (lpKeyName == nullptr)
        return CopyList({}, lpReturnedString, nSize);
    return CopyCut(fallback, lpReturnedString, nSize);
}
