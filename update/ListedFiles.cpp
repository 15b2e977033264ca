#include "update/ListedFiles.h"

#include "platform/toolkit/textrules.h"
#include "update/InstallDirectory.h"
#include "update/InstallFolders.h"
#include "update/Manifest.h"
#include "update/OwnFiles.h"

#include <cstring>
#include <new>

namespace {

bool IsTrailByte(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool IsRefusedNameByte(unsigned char c)
{
    for (const NameByteRange& range : kRefusedNameBytes) {
        if (c >= range.first && c <= range.last)
            return true;
    }
    return false;
}

// None of the table's refused bytes (the zero, which would cut the text where
// a system call reads it, and control bytes among them), and every lead byte
// followed by a trail byte: a cut double-byte character would swallow the "."
// of the staging suffix in one reading and not in another. The second byte
// of a double-byte character belongs to it and is not looked up.
bool IsPlainText(const CString& strText)
{
    const unsigned char* pText = reinterpret_cast<const unsigned char*>(static_cast<LPCSTR>(strText));
    int nLength = strText.GetLength();
    for (int i = 0; i < nLength; i++) {
        if (IsRefusedNameByte(pText[i]))
            return false;
        if (IsDBCSLeadByte(pText[i])) {
            if (i + 1 >= nLength || !IsTrailByte(pText[i + 1]))
                return false;
            i++;
        }
    }
    return true;
}

// The parts between "\" or "/" separators, stepping over double-byte
// characters, empty parts included.
void SplitComponents(const CString& strPath, CStringArray& arrComponents)
{
    arrComponents.RemoveAll();
    LPCSTR pszPath = strPath;
    int nLength = strPath.GetLength();
    int nStart = 0;
    for (int i = 0; i < nLength; i += AfxCharLength(pszPath + i)) {
        if (pszPath[i] == '\\' || pszPath[i] == '/') {
            arrComponents.Add(strPath.Mid(nStart, i - nStart));
            nStart = i + 1;
        }
    }
    arrComponents.Add(strPath.Mid(nStart));
}

// Windows opens the device, not a file, for these names with any extension.
bool IsDeviceName(const CString& strComponent)
{
    int nDot = strComponent.Find('.');
    CString strBase = FoldCase(nDot < 0 ? strComponent : strComponent.Left(nDot));
    while (strBase.Right(1) == " ")
        strBase = strBase.Left(strBase.GetLength() - 1);
    for (const char* pszDevice : kDeviceNames) {
        if (strBase == pszDevice)
            return true;
    }
    return false;
}

// A component that names exactly one file: Windows drops a trailing "." or
// blank, so such a name would reach another file than the one judged.
bool IsPlainComponent(const CString& strComponent)
{
    if (strComponent.IsEmpty())
        return false;
    CString strLast = strComponent.Right(1);
    return strLast != "." && strLast != " " && !IsDeviceName(strComponent);
}

bool HasOnlyPlainComponents(const CStringArray& arrComponents)
{
    for (int i = 0; i < arrComponents.GetSize(); i++) {
        if (!IsPlainComponent(arrComponents[i]))
            return false;
    }
    return true;
}

// A relative path inside the directory: in it, or in its "Bin\" or "Plus\".
bool IsPlacedTarget(const CString& strRelative)
{
    CStringArray arrComponents;
    SplitComponents(strRelative, arrComponents);
    if (!HasOnlyPlainComponents(arrComponents))
        return false;
    if (arrComponents.GetSize() == 1)
        return true;
    if (arrComponents.GetSize() != 2)
        return false;
    // The folders are spelled as the installation makes them.
    for (const char* pszFolder : kInstallFolders) {
        if (*pszFolder != '\0' && arrComponents[0] + "\\" == pszFolder)
            return true;
    }
    return false;
}

// The path as a server reads it: every "%" escape decoded once.
CString DecodeEscapes(const CString& strPath)
{
    CString strDecoded;
    LPCSTR pszPath = strPath;
    int nLength = strPath.GetLength();
    for (int i = 0; i < nLength; i++) {
        if (pszPath[i] == '%' && i + 2 < nLength && HexDigitValue(pszPath[i + 1]) >= 0 && HexDigitValue(pszPath[i + 2]) >= 0) {
            strDecoded += static_cast<char>(HexDigitValue(pszPath[i + 1]) * 16 + HexDigitValue(pszPath[i + 2]));
            i += 2;
        } else {
            strDecoded += pszPath[i];
        }
    }
    return strDecoded;
}

// The request for strUrl goes to the base's server for an object below the
// base's object: the parser has already removed the dot segments it sees,
// and a server that decodes escapes finds none either.
bool RequestStaysBelow(const CString& strUrl, const CString& strBase)
{
    DWORD dwServiceType = 0;
    INTERNET_PORT nPort = 0;
    CString strBaseServer, strBaseObject, strServer, strObject;
    if (!AfxParseURL(strBase, dwServiceType, strBaseServer, strBaseObject, nPort) ||
        !AfxParseURL(strUrl, dwServiceType, strServer, strObject, nPort))
        return false;
    int nBaseLength = strBaseObject.GetLength();
    if (strServer != strBaseServer || strObject.GetLength() <= nBaseLength ||
        strObject.Left(nBaseLength) != strBaseObject || strBaseObject.Right(1) != "/")
        return false;
    // The object goes into the request line as it is.
    LPCSTR pszObject = strObject;
    for (int i = 0; i < strObject.GetLength(); i++) {
        if (IsControl(static_cast<unsigned char>(pszObject[i])) || pszObject[i] == ' ')
            return false;
    }
    CString strRest = strObject.Mid(nBaseLength);
    for (int i = 0; i < strRest.GetLength(); i++) {
        if (strRest[i] == '?' || strRest[i] == '#') {
            strRest = strRest.Left(i);
            break;
        }
    }
    if (strRest.IsEmpty())
        return false;
    CStringArray arrSegments;
    SplitComponents(DecodeEscapes(strRest), arrSegments);
    for (int i = 0; i < arrSegments.GetSize(); i++) {
        if (arrSegments[i] == "." || arrSegments[i] == "..")
            return false;
    }
    return true;
}

bool EndsWithOwnSuffix(const CString& strText)
{
    for (const char* pszSuffix : kOwnSuffixes) {
        if (EndsWithNoCase(strText, pszSuffix))
            return true;
    }
    return false;
}

bool EndsWith(const CString& strName, const char* pszEnding)
{
    CString strEnding = pszEnding;
    return strName.Right(strEnding.GetLength()) == strEnding;
}

// One spelling for every way of naming the same file below the directory:
// the folded path with "\" for every separator, which is its components
// joined by "\".
CString PathKey(const CString& strRelative)
{
    CString strKey = FoldCase(strRelative);
    int nLength = strKey.GetLength();
    LPSTR pszKey = strKey.GetBuffer(nLength);
    for (int i = 0; i < nLength; i += AfxCharLength(pszKey + i)) {
        if (pszKey[i] == '/')
            pszKey[i] = '\\';
    }
    strKey.ReleaseBuffer(nLength);
    return strKey;
}

// Path keys, found by their hash, so that a long file list costs no more
// than its length.
class CKeySet {
public:
    CKeySet() : m_pSlots(nullptr), m_nSlots(0) {}
    ~CKeySet() { ::operator delete[](m_pSlots); }
    CKeySet(const CKeySet&) = delete;
    CKeySet& operator=(const CKeySet&) = delete;

    bool Holds(const CString& strKey) const { return Find(strKey) >= 0; }

    // The position of the key's first Add among all Adds, or -1.
    INT_PTR Find(const CString& strKey) const
    {
        if (m_nSlots == 0)
            return -1;
        for (INT_PTR nSlot = FirstSlot(strKey); m_pSlots[nSlot] != 0; nSlot = (nSlot + 1) & (m_nSlots - 1)) {
            if (m_arrKeys[m_pSlots[nSlot] - 1] == strKey)
                return m_pSlots[nSlot] - 1;
        }
        return -1;
    }

    // A key added twice is found all the same.
    void Add(const CString& strKey)
    {
        if ((m_arrKeys.GetSize() + 1) * 2 > m_nSlots)
            Grow();
        Place(m_arrKeys.Add(strKey));
    }

private:
    // Where the search for the key starts: its hash within the slots.
    INT_PTR FirstSlot(const CString& strKey) const
    {
        DWORD dwHash = 2166136261u;
        for (int i = 0; i < strKey.GetLength(); i++)
            dwHash = (dwHash ^ static_cast<unsigned char>(strKey.GetString()[i])) * 16777619u;
        return static_cast<INT_PTR>(dwHash & static_cast<DWORD>(m_nSlots - 1));
    }

    // Slots hold a key's index plus one; 0 is a free slot.
    void Place(INT_PTR nIndex)
    {
        INT_PTR nSlot = FirstSlot(m_arrKeys[nIndex]);
        while (m_pSlots[nSlot] != 0)
            nSlot = (nSlot + 1) & (m_nSlots - 1);
        m_pSlots[nSlot] = nIndex + 1;
    }

    void Grow()
    {
        // Plain memory, its size counted here: an array whose size is known
        // only when running would bring in the C++ runtime's error for an
        // impossible array length.
        INT_PTR nSlots = m_nSlots == 0 ? 16 : m_nSlots * 2;
        void* pSlots = nSlots <= 0x1FFFFFFF ? ::operator new[](static_cast<size_t>(nSlots) * sizeof(INT_PTR), std::nothrow)
                                            : nullptr;
        if (pSlots == nullptr)
            AfxThrowMemoryException();
        memset(pSlots, 0, static_cast<size_t>(nSlots) * sizeof(INT_PTR));
        ::operator delete[](m_pSlots);
        m_pSlots = static_cast<INT_PTR*>(pSlots);
        m_nSlots = nSlots;
        for (INT_PTR i = 0; i < m_arrKeys.GetSize(); i++)
            Place(i);
    }

    CStringArray m_arrKeys;
    INT_PTR* m_pSlots;
    INT_PTR m_nSlots;
};

// Attaches the delta that the piece at nPosition offers, when it is an offer
// for a selected file (listed holds the files' names in their order) that
// has none yet, and names a delta that the request may ask for. The base's
// digest is not judged: one of another form matches no installed file.
void AttachOffer(const CString& strPiece, int nPosition, const CKeySet& listed, const CString& strDownloadBase,
                 const CString& strDirectory, ListedFiles& files)
{
    CStringArray arrFields;
    SplitText(strPiece, ":", arrFields);
    long long llBaseLength = 0;
    if (arrFields.GetSize() != 4 ||
        !ParseBoundedDecimal(arrFields[2], arrFields[2].GetLength(), 10, 0x7FFFFFFF, &llBaseLength))
        return;
    INT_PTR nFile = listed.Find(arrFields[0]);
    const CString& strDelta = arrFields[1];
    CString strUrl = strDownloadBase + strDelta;
    if (nFile < 0 || files[static_cast<size_t>(nFile)].delta.nPosition >= 0 || !IsPlainText(strDelta) ||
        !IsProcessedName(strDelta) || !RequestStaysBelow(strUrl, strDownloadBase))
        return;
    ListedFile& file = files[static_cast<size_t>(nFile)];
    file.delta.nPosition = nPosition;
    file.delta.strUrl = strUrl;
    file.delta.strPath = strDirectory + file.strName + kDeltaSuffix;
    file.delta.nBaseLength = static_cast<LONG>(llBaseLength);
    file.delta.strBaseDigest = arrFields[3];
}

// The running program's own file name: the posix build's is not Update.exe.
CString RunningProgramName()
{
    char szPath[260] = {0};
    GetModuleFileNameA(NULL, szPath, sizeof(szPath));
    szPath[sizeof(szPath) - 1] = '\0';
    CString strPath = szPath;
    return strPath.Mid(DirectoryOf(strPath).GetLength());
}

}  // namespace

CString InstallTarget(const CString& strDirectory, const CString& strName, CString& strSubdirectory)
{
    CString strTarget = strName;
    strSubdirectory.Empty();
    if (EndsWith(strName, ".bin")) {
        strSubdirectory = strDirectory + kBinFolder;
        strTarget.Replace(".bin", "");
        return strSubdirectory + strTarget;
    }
    if (EndsWith(strName, ".plus.txt")) {
        strSubdirectory = strDirectory + kPlusFolder;
        strTarget.Replace(".plus.txt", "");
        return strSubdirectory + strTarget;
    }
    if (EndsWith(strName, ".ini.txt"))
        strTarget.Replace(".ini.txt", ".ini");
    return strDirectory + strTarget;
}

bool JudgeListedName(const CString& strName, const CString& strDownloadBase, const CString& strDirectory,
                     ListedFile& file)
{
    if (!IsPlainText(strName) || !IsProcessedName(strName))
        return false;
    CString strUrl = strDownloadBase + strName;
    if (!RequestStaysBelow(strUrl, strDownloadBase))
        return false;

    CStringArray arrStaging;
    SplitComponents(strName + kStagingSuffix, arrStaging);
    if (!HasOnlyPlainComponents(arrStaging))
        return false;

    CString strSubdirectory;
    CString strTarget = InstallTarget(strDirectory, strName, strSubdirectory);
    if (strTarget.Left(strDirectory.GetLength()) != strDirectory)
        return false;
    CString strRelativeTarget = strTarget.Mid(strDirectory.GetLength());
    if (!IsPlacedTarget(strRelativeTarget) || EndsWithOwnSuffix(strRelativeTarget))
        return false;

    file.strName = strName;
    file.strUrl = strUrl;
    file.strStagingPath = strDirectory + strName + kStagingSuffix;
    file.strTarget = strTarget;
    file.strSubdirectory = strSubdirectory;
    return true;
}

bool SelectListedFiles(const CStringArray& arrFileList, const CString& strDownloadBase, const CString& strDirectory,
                       ListedFiles& files)
{
    files.clear();
    CKeySet ownFiles;
    for (const char* pszOwn : kOwnFileNames)
        ownFiles.Add(PathKey(pszOwn));
    ownFiles.Add(PathKey(RunningProgramName()));

    // Every listed file must be installed, or the update would be reported
    // as done with a file left out: a name that cannot be used fails the
    // whole list. Only an exact repeat names nothing new.
    CKeySet listed;
    CKeySet taken;
    int nDirectoryLength = strDirectory.GetLength();
    for (int i = 0; i + 1 < arrFileList.GetSize(); i++) {
        const CString& strName = arrFileList[i];
        if (!IsProcessedName(strName) || listed.Holds(strName))
            continue;
        ListedFile file;
        if (!JudgeListedName(strName, strDownloadBase, strDirectory, file)) {
            files.clear();
            return false;
        }
        CString strStaging = PathKey(file.strStagingPath.Mid(nDirectoryLength));
        CString strTarget = PathKey(file.strTarget.Mid(nDirectoryLength));
        if (taken.Holds(strStaging) || taken.Holds(strTarget) || ownFiles.Holds(strStaging) ||
            ownFiles.Holds(strTarget)) {
            files.clear();
            return false;
        }
        listed.Add(strName);
        taken.Add(strStaging);
        taken.Add(strTarget);
        file.nPosition = i;
        files.push_back(file);
    }
    for (int i = 0; i + 1 < arrFileList.GetSize(); i++) {
        if (arrFileList[i].Find(':') >= 0)
            AttachOffer(arrFileList[i], i, listed, strDownloadBase, strDirectory, files);
    }
    return true;
}
