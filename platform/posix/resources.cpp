// Resources of the posix build: the compiled resource file (windres -O res)
// that the executable embeds, read in place.
#include "platform/system.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Weak, so that programs built without resources still link; they then have
// no resources at all.
extern const unsigned char tolvane_resource_file[] __attribute__((weak));
extern const std::size_t tolvane_resource_file_size __attribute__((weak));

namespace {

// A type or name: an ordinal, or an upper-cased ASCII name (windres upper-
// cases names, and Windows compares them without regard to case).
struct ResourceKey {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string name;
};

struct ResourceEntry {
    ResourceKey type;
    ResourceKey name;
    const unsigned char* data;
    DWORD size;
};

DWORD ReadDword(const unsigned char* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

WORD ReadWord(const unsigned char* p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

// Reads an ordinal (0xFFFF, id) or a zero-terminated UTF-16 name from the
// header bytes [*offset, end). Non-ASCII characters of a name become '?'.
bool ReadKey(const unsigned char* base, size_t end, size_t* offset, ResourceKey* key)
{
    if (*offset + 2 > end)
        return false;
    if (ReadWord(base + *offset) == 0xFFFF) {
        if (*offset + 4 > end)
            return false;
        key->isOrdinal = true;
        key->ordinal = ReadWord(base + *offset + 2);
        *offset += 4;
        return true;
    }
    for (;;) {
        if (*offset + 2 > end)
            return false;
        WORD unit = ReadWord(base + *offset);
        *offset += 2;
        if (unit == 0)
            return true;
        key->name += unit < 0x80 ? static_cast<char>(std::toupper(unit)) : '?';
    }
}

std::vector<ResourceEntry> ParseResourceFile(const unsigned char* file, size_t size)
{
    std::vector<ResourceEntry> entries;
    size_t offset = 0;
    while (offset + 8 <= size) {
        DWORD dataSize = ReadDword(file + offset);
        DWORD headerSize = ReadDword(file + offset + 4);
        if (headerSize < 16 || headerSize > size - offset || dataSize > size - offset - headerSize)
            break;
        size_t headerEnd = offset + headerSize;
        size_t cursor = offset + 8;
        ResourceEntry entry;
        if (!ReadKey(file, headerEnd, &cursor, &entry.type) || !ReadKey(file, headerEnd, &cursor, &entry.name))
            break;
        entry.data = file + headerEnd;
        entry.size = dataSize;
        // The first record of every .res file is an empty one of type 0.
        if (!(entry.type.isOrdinal && entry.type.ordinal == 0))
            entries.push_back(entry);
        offset = headerEnd + dataSize;
        offset = (offset + 3) & ~static_cast<size_t>(3);
    }
    return entries;
}

const std::vector<ResourceEntry>& Resources()
{
    static const std::vector<ResourceEntry>* entries = new std::vector<ResourceEntry>(
        tolvane_resource_file && &tolvane_resource_file_size
            ? ParseResourceFile(tolvane_resource_file, tolvane_resource_file_size)
            : std::vector<ResourceEntry>());
    return *entries;
}

// "#123" names the ordinal 123, as on Windows.
ResourceKey KeyOf(LPCSTR value)
{
    ResourceKey key;
    if (IS_INTRESOURCE(value)) {
        key.isOrdinal = true;
        key.ordinal = static_cast<WORD>(reinterpret_cast<uintptr_t>(value));
        return key;
    }
    if (value[0] == '#' && value[1] != '\0') {
        unsigned long number = 0;
        const char* digit = value + 1;
        while (*digit >= '0' && *digit <= '9' && number <= 0xFFFF)
            number = number * 10 + static_cast<unsigned long>(*digit++ - '0');
        if (*digit == '\0' && number <= 0xFFFF) {
            key.isOrdinal = true;
            key.ordinal = static_cast<WORD>(number);
            return key;
        }
    }
    for (const char* c = value; *c; ++c)
        key.name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return key;
}

bool SameKey(const ResourceKey& a, const ResourceKey& b)
{
    return a.isOrdinal == b.isOrdinal && (a.isOrdinal ? a.ordinal == b.ordinal : a.name == b.name);
}

}  // namespace

HRSRC WINAPI FindResourceA(HMODULE, LPCSTR lpName, LPCSTR lpType)
{
    if (!lpName || !lpType) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return nullptr;
    }
    ResourceKey name = KeyOf(lpName);
    ResourceKey type = KeyOf(lpType);
    for (const ResourceEntry& entry : Resources())
        if (SameKey(entry.type, type) && SameKey(entry.name, name))
            return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&entry));
    SetLastError(ERROR_RESOURCE_NOT_FOUND);
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo)
{
    if (!hResInfo)
        return nullptr;
    return const_cast<unsigned char*>(reinterpret_cast<const ResourceEntry*>(hResInfo)->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData)
{
    return hResData;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo)
{
    return hResInfo ? reinterpret_cast<const ResourceEntry*>(hResInfo)->size : 0;
}
