// The judged names of any file list: the list is used whole or not at all
// (every processed name is used, or is an exact repeat of one that is, or
// nothing is), every used name asks only below /down/ of the update server,
// holds none of the refused bytes, is staged and installed inside the
// installation directory (the target in it, in Bin\ or in Plus\), and no two
// used names share a staging file or a target. A delta offered for a used
// name comes from a piece that every updater skips, asks only below /down/
// of the same server, and is kept beside the name's staging file.
#include "tests/fuzz/FuzzCheck.h"
#include "update/ListedFiles.h"
#include "update/Manifest.h"
#include "update/NameRules.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

const char kBase[] = "http://update.test/down/";
const char kDirectory[] = "C:\\Q\\";

// The path below the directory split at separators, double-byte aware, with
// ASCII letters folded: enough to see two spellings of one file.
std::string Key(const CString& strRelative, int* pnComponents)
{
    std::string key;
    std::string component;
    *pnComponents = 1;
    LPCSTR psz = strRelative;
    for (int i = 0; i < strRelative.GetLength(); i += AfxCharLength(psz + i)) {
        char c = psz[i];
        if (c == '\\' || c == '/') {
            FUZZ_CHECK(!component.empty() && component != "." && component != "..");
            key += component + "\\";
            component.clear();
            ++*pnComponents;
            continue;
        }
        component.append(psz + i, static_cast<size_t>(AfxCharLength(psz + i)));
        if (c >= 'a' && c <= 'z')
            component.back() = static_cast<char>(c - 'a' + 'A');
    }
    FUZZ_CHECK(!component.empty() && component != "." && component != "..");
    return key + component;
}

bool EndsWithFolded(const std::string& key, const char* pszEnding)
{
    size_t n = strlen(pszEnding);
    return key.size() >= n && key.compare(key.size() - n, n, pszEnding) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    CStringArray arrFileList;
    SplitText(CString(reinterpret_cast<const char*>(data), static_cast<int>(size)), ",", arrFileList);
    ListedFiles files;
    if (!SelectListedFiles(arrFileList, kBase, kDirectory, files)) {
        FUZZ_CHECK(files.empty());
        return 0;
    }
    std::set<std::string> used;
    for (const ListedFile& file : files)
        used.insert(std::string(file.strName, static_cast<size_t>(file.strName.GetLength())));
    for (int i = 0; i + 1 < arrFileList.GetSize(); i++) {
        if (IsProcessedName(arrFileList[i]))
            FUZZ_CHECK(used.count(std::string(arrFileList[i], static_cast<size_t>(arrFileList[i].GetLength()))) == 1);
    }

    const CString strDirectory = kDirectory;
    std::set<std::string> paths;
    int nLastPosition = -1;
    for (const ListedFile& file : files) {
        FUZZ_CHECK(file.nPosition > nLastPosition && file.nPosition + 1 < arrFileList.GetSize());
        nLastPosition = file.nPosition;
        FUZZ_CHECK(file.strName == arrFileList[file.nPosition]);
        FUZZ_CHECK(strlen(file.strName) == static_cast<size_t>(file.strName.GetLength()));
        for (int i = 0; i < file.strName.GetLength(); i++) {
            unsigned char c = static_cast<unsigned char>(file.strName[i]);
            FUZZ_CHECK(c >= 0x20 && c != 0x7F);
            if (IsDBCSLeadByte(c)) {
                i++;
                continue;
            }
            for (const NameByteRange& range : kRefusedNameBytes)
                FUZZ_CHECK(c < range.first || c > range.last);
        }
        FUZZ_CHECK(IsProcessedName(file.strName));

        DWORD dwServiceType = 0;
        CString strServer, strObject;
        INTERNET_PORT nPort = 0;
        FUZZ_CHECK(file.strUrl == CString(kBase) + file.strName);
        FUZZ_CHECK(AfxParseURL(file.strUrl, dwServiceType, strServer, strObject, nPort));
        FUZZ_CHECK(strServer == "update.test");
        FUZZ_CHECK(strObject.GetLength() > 6 && strObject.Left(6) == "/down/");

        FUZZ_CHECK(file.strStagingPath == strDirectory + file.strName + ".upt");
        FUZZ_CHECK(file.strTarget.Left(strDirectory.GetLength()) == strDirectory);
        int nStagingComponents = 0;
        int nTargetComponents = 0;
        std::string staging = Key(file.strStagingPath.Mid(strDirectory.GetLength()), &nStagingComponents);
        std::string target = Key(file.strTarget.Mid(strDirectory.GetLength()), &nTargetComponents);
        FUZZ_CHECK(nTargetComponents == 1 ||
                   (nTargetComponents == 2 && (target.compare(0, 4, "BIN\\") == 0 || target.compare(0, 5, "PLUS\\") == 0)));
        FUZZ_CHECK(!EndsWithFolded(target, ".UPT") && !EndsWithFolded(target, ".UPB"));
        FUZZ_CHECK(target != "UPDATE.EXE" && target != "UPDATE.JOURNAL" && target != "UPDATE.RELEASE");
        FUZZ_CHECK(paths.insert(staging).second);
        FUZZ_CHECK(paths.insert(target).second);

        const OfferedDelta& delta = file.delta;
        if (delta.nPosition < 0)
            continue;
        FUZZ_CHECK(delta.nPosition + 1 < arrFileList.GetSize() && !IsProcessedName(arrFileList[delta.nPosition]));
        FUZZ_CHECK(delta.strPath == file.strStagingPath.Left(file.strStagingPath.GetLength() - 4) + ".upd");
        FUZZ_CHECK(AfxParseURL(delta.strUrl, dwServiceType, strServer, strObject, nPort));
        FUZZ_CHECK(strServer == "update.test");
        FUZZ_CHECK(strObject.GetLength() > 6 && strObject.Left(6) == "/down/" && strObject.Find("/../") < 0);
        FUZZ_CHECK(delta.nBaseLength >= 0);
    }
    return 0;
}
