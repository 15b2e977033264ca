// What a listed name becomes (its request, staging file and target), the
// names that are refused because of what they would become, and the file
// lists that a refused or colliding name fails as a whole.
#include "update/ListedFiles.h"
#include "update/Manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kBase[] = "http://update.test/down/";
const char kDirectory[] = "D:\\Q\\";

CString Text(const std::string& bytes)
{
    return CString(bytes.data(), static_cast<int>(bytes.size()));
}

struct UsedCase {
    const char* name;
    const char* staging;
    const char* target;
    const char* subdirectory;
};

class UsedNames : public ::testing::TestWithParam<UsedCase> {};

TEST_P(UsedNames, BecomeTheirRequestStagingFileAndTarget)
{
    const UsedCase& c = GetParam();
    ListedFile file;
    ASSERT_TRUE(JudgeListedName(c.name, kBase, kDirectory, file)) << c.name;
    EXPECT_STREQ(file.strName, c.name);
    EXPECT_EQ(std::string(kBase) + c.name, std::string(file.strUrl));
    EXPECT_STREQ(file.strStagingPath, c.staging);
    EXPECT_STREQ(file.strTarget, c.target);
    EXPECT_STREQ(file.strSubdirectory, c.subdirectory);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsedNames,
    ::testing::Values(UsedCase{"readme.txt", "D:\\Q\\readme.txt.upt", "D:\\Q\\readme.txt", ""},
                      UsedCase{"Core.bin", "D:\\Q\\Core.bin.upt", "D:\\Q\\Bin\\Core", "D:\\Q\\Bin\\"},
                      UsedCase{"Skin.plus.txt", "D:\\Q\\Skin.plus.txt.upt", "D:\\Q\\Plus\\Skin", "D:\\Q\\Plus\\"},
                      UsedCase{"Config.ini.txt", "D:\\Q\\Config.ini.txt.upt", "D:\\Q\\Config.ini", ""},
                      UsedCase{"Bin\\x.dll", "D:\\Q\\Bin\\x.dll.upt", "D:\\Q\\Bin\\x.dll", ""},
                      UsedCase{"x..dll", "D:\\Q\\x..dll.upt", "D:\\Q\\x..dll", ""},
                      UsedCase{"console.txt", "D:\\Q\\console.txt.upt", "D:\\Q\\console.txt", ""},
                      // 说明.txt, and a character whose trail byte is "\".
                      UsedCase{"\xCB\xB5\xC3\xF7.txt", "D:\\Q\\\xCB\xB5\xC3\xF7.txt.upt", "D:\\Q\\\xCB\xB5\xC3\xF7.txt", ""},
                      UsedCase{"\x95\\.txt", "D:\\Q\\\x95\\.txt.upt", "D:\\Q\\\x95\\.txt", ""}));

struct RefusedCase {
    const char* why;
    std::string name;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.why;
}

class RefusedNames : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNames, AreNotUsedAtAll)
{
    ListedFile file;
    EXPECT_FALSE(JudgeListedName(Text(GetParam().name), kBase, kDirectory, file)) << GetParam().why;
    EXPECT_TRUE(file.strStagingPath.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedNames,
    ::testing::Values(
        RefusedCase{"zero cuts the path", std::string("readme.txt\0", 11)},
        RefusedCase{"zero inside", std::string("Quillo.exe\0.txt", 15)},
        RefusedCase{"control byte trimmed from the URL", "..\x0e"},
        RefusedCase{"tab", "a\tb.txt"},
        RefusedCase{"delete", "a\x7f.txt"},
        RefusedCase{"cut double-byte character", "a\x81"},
        RefusedCase{"lead byte before the dot", "a\x81.txt"},
        RefusedCase{"dot segment before a query", "..?a"},
        RefusedCase{"escaped dot segment", "%2e%2e%2fevil.txt"},
        RefusedCase{"escaped backslash dot segment", "..%5cevil.txt"},
        RefusedCase{"only a query", "?a"},
        RefusedCase{"rules make a climbing Bin target", ".bin..\\.bin..\\e.bin"},
        RefusedCase{"rules make a climbing Plus target", ".plus.txt..\\.plus.txt..\\e.plus.txt"},
        RefusedCase{"target is a staging file", "a.upt"},
        RefusedCase{"target is a staging file, capitals", "a.UPT"},
        RefusedCase{"target is a staging file after the rules", "x.upt.bin"},
        RefusedCase{"target is a backup", "a.upb"},
        RefusedCase{"target is a delta", "a.UPD"},
        RefusedCase{"target in another folder", "sub\\x.dll"},
        RefusedCase{"target in another folder, slash", "Tools/Viewer.exe"},
        RefusedCase{"target below Bin", "Bin\\sub\\x"},
        RefusedCase{"folder spelled otherwise", "bin\\x"},
        RefusedCase{"empty name", ""},
        RefusedCase{"target is the Bin folder", ".bin"},
        RefusedCase{"double separator", "Bin\\\\x"},
        RefusedCase{"trailing dot", "a."},
        RefusedCase{"trailing blank", "readme.txt "},
        RefusedCase{"dot component", ".\\a.txt"},
        RefusedCase{"device", "CON"},
        RefusedCase{"device with extension", "nul.txt"},
        RefusedCase{"device after the rules", "Com1.bin"},
        RefusedCase{"device with a blank", "LPT9 .ini.txt"},
        RefusedCase{"device numbered 0", "COM0.txt"},
        RefusedCase{"printer numbered 0", "lpt0.bin"},
        RefusedCase{"console input", "CONIN$"},
        RefusedCase{"console output", "conout$.txt"},
        RefusedCase{"hash ends the URL's path", "a#"},
        RefusedCase{"percent escapes another name", "a%41.txt"},
        RefusedCase{"question mark ends the URL's path", "a?.txt"},
        RefusedCase{"blank inside", "con .txt"},
        RefusedCase{"quote Windows cannot create", "a\"b.txt"},
        RefusedCase{"star Windows cannot create", "x*y"},
        RefusedCase{"angles Windows cannot create", "lt<gt>"},
        RefusedCase{"climbing", "..\\x.dll"},
        RefusedCase{"drive", "C:x"},
        RefusedCase{"absolute", "/x"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
        std::string label;
        for (char c : std::string(info.param.why))
            label += isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return label;
    });

// The names SelectListedFiles keeps, or "failed" alone when it fails the list.
std::vector<std::string> Selected(const std::string& list, std::vector<int>* positions = nullptr)
{
    CStringArray arrFileList;
    SplitText(Text(list), ",", arrFileList);
    ListedFiles files;
    if (!SelectListedFiles(arrFileList, kBase, kDirectory, files)) {
        EXPECT_TRUE(files.empty());
        return {"failed"};
    }
    std::vector<std::string> names;
    for (const ListedFile& file : files) {
        names.emplace_back(file.strName);
        if (positions != nullptr)
            positions->push_back(file.nPosition);
    }
    return names;
}

std::string RunningProgramName()
{
    char szPath[260] = {0};
    GetModuleFileNameA(NULL, szPath, sizeof(szPath));
    std::string program = szPath;
    return program.substr(program.rfind('\\') + 1);
}

struct ListCase {
    const char* why;
    std::string list;
    std::vector<std::string> selected;
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.why;
}

class FileLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(FileLists, KeepEveryUsableNameOrFailTheWholeList)
{
    EXPECT_EQ(Selected(GetParam().list), GetParam().selected) << GetParam().why;
}

const std::vector<std::string> kFailed = {"failed"};

INSTANTIATE_TEST_SUITE_P(
    Table, FileLists,
    ::testing::Values(
        ListCase{"an exact repeat is kept once", "a.txt,a.txt,x.bin,c.ini.txt,b,a.txt,\r\n",
                 {"a.txt", "x.bin", "c.ini.txt", "b"}},
        ListCase{"described skips are as if not listed", "..\\x,/y,\\z,C:x,a.txt,\r\n", {"a.txt"}},
        ListCase{"not an own file in Bin", "Update.exe.bin,ok.txt,\r\n", {"Update.exe.bin", "ok.txt"}},
        ListCase{"a refused name among good ones", "a.txt,COM0.txt,b.txt,\r\n", kFailed},
        ListCase{"a refused name last", "a.txt,b.txt,a#,\r\n", kFailed},
        ListCase{"one file in another letter case", "README.txt,readme.txt,\r\n", kFailed},
        ListCase{"one target by two rules", "x.bin,Bin\\x,\r\n", kFailed},
        ListCase{"one target by two separators", "Bin\\x,Bin/x,\r\n", kFailed},
        ListCase{"one ini by two names", "c.ini.txt,c.ini,\r\n", kFailed},
        // Full-width, Greek and Cyrillic capitals and small letters are one
        // file to Windows: Ａ/ａ, Α/α, Я/я.
        ListCase{"full-width letter case", "\xA3\xC1,\xA3\xE1,\r\n", kFailed},
        ListCase{"Greek letter case", "\xA6\xA1,\xA6\xC1,\r\n", kFailed},
        ListCase{"Cyrillic letter case", "\xA7\xC1,\xA7\xF1,\r\n", kFailed},
        ListCase{"the updater", "ok.txt,Update.exe,\r\n", kFailed},
        ListCase{"the journal", "update.JOURNAL,ok.txt,\r\n", kFailed},
        ListCase{"the release record", "Update.release,\r\n", kFailed},
        ListCase{"the running program", RunningProgramName() + ",\r\n", kFailed}),
    [](const ::testing::TestParamInfo<ListCase>& info) {
        std::string label;
        for (char c : std::string(info.param.why))
            label += isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return label;
    });

TEST(SelectedFiles, KeepTheirPositionsInTheList)
{
    std::vector<int> positions;
    EXPECT_EQ(Selected("..\\x,a.txt,a.txt,b.txt,last", &positions), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(positions, (std::vector<int>{1, 3}));
}

// The offers SelectListedFiles attaches: for each selected file, its offer's
// position, delta name below the base, local path, base length and digest,
// or "-" for none.
std::vector<std::string> Offers(const std::string& list)
{
    CStringArray arrFileList;
    SplitText(Text(list), ",", arrFileList);
    ListedFiles files;
    EXPECT_TRUE(SelectListedFiles(arrFileList, kBase, kDirectory, files));
    std::vector<std::string> offers;
    for (const ListedFile& file : files) {
        const OfferedDelta& delta = file.delta;
        if (delta.nPosition < 0) {
            offers.emplace_back("-");
            continue;
        }
        std::string url(delta.strUrl);
        offers.push_back(std::to_string(delta.nPosition) + " " + url.substr(url.rfind('/') + 1) + " " +
                         std::string(delta.strPath) + " " + std::to_string(delta.nBaseLength) + " " +
                         std::string(delta.strBaseDigest));
    }
    return offers;
}

struct OfferCase {
    const char* why;
    std::string list;
    std::vector<std::string> offers;
};

void PrintTo(const OfferCase& c, std::ostream* os)
{
    *os << c.why;
}

class DeltaOffers : public ::testing::TestWithParam<OfferCase> {};

TEST_P(DeltaOffers, AttachToTheirFileOrAreIgnored)
{
    EXPECT_EQ(Offers(GetParam().list), GetParam().offers) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeltaOffers,
    ::testing::Values(
        OfferCase{"an offer for each file", "a.txt,D.plus.txt,D.plus.txt:D.1.upd:12:ab,a.txt:a.2.upd:0:cd,\r\n",
                  {"3 a.2.upd D:\\Q\\a.txt.upd 0 cd", "2 D.1.upd D:\\Q\\D.plus.txt.upd 12 ab"}},
        OfferCase{"the first offer for a file counts", "a.txt,a.txt:one.upd:1:ab,a.txt:two.upd:2:cd,\r\n",
                  {"1 one.upd D:\\Q\\a.txt.upd 1 ab"}},
        OfferCase{"a refused delta name leaves room for the next",
                  "a.txt,a.txt:..%2fx.upd:1:ab,a.txt:ok.upd:2:cd,\r\n", {"2 ok.upd D:\\Q\\a.txt.upd 2 cd"}},
        OfferCase{"no listed file of that name", "a.txt,b.txt:b.upd:1:ab,A.TXT:a.upd:1:ab,\r\n", {"-"}},
        OfferCase{"a skipped file gets no offer", "..\\x,..\\x:x.upd:1:ab,\r\n", {}},
        OfferCase{"the piece after the last comma offers nothing", "a.txt,a.txt:a.upd:1:ab", {"-"}},
        OfferCase{"refused offers",
                  "a.txt,a.txt:a.upd:1,a.txt:a.upd:1:ab:x,a.txt:a.upd:-1:ab,a.txt:a.upd:2147483648:ab,"
                  "a.txt:a.upd::ab,a.txt::1:ab,a.txt:/a.upd:1:ab,a.txt:..\\a.upd:1:ab,a.txt:a b:1:ab,"
                  "a.txt:a#:1:ab,a.txt:\x01:1:ab,\r\n",
                  {"-"}}),
    [](const ::testing::TestParamInfo<OfferCase>& info) {
        std::string label;
        for (char c : std::string(info.param.why))
            label += isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return label;
    });

}  // namespace
