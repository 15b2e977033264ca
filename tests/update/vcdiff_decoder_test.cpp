// The VCDIFF decoder gives, byte for byte, what Debian's xdelta3 encoded,
// refuses damaged deltas and whatever breaks its bounds, never decodes a
// delta otherwise than xdelta3 does, and works between files window by
// window.
#include "update/VcdiffFiles.h"

#include "platform/posix/seams.h"
#include "tests/support/VcdiffMemoryStreams.h"
#include "tests/update/signed_release_key.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::string RandomBytes(std::mt19937& random, size_t nSize)
{
    std::string bytes(nSize, '\0');
    for (char& ch : bytes)
        ch = static_cast<char>(random());
    return bytes;
}

// Lines of text that repeat with small differences, as a book's data does.
std::string Text(int nLines, int nSeed)
{
    std::string text;
    for (int n = 0; n < nLines; n++)
        text += "line " + std::to_string(n * nSeed % 997) + " of the reader's notes, page " + std::to_string(n) + "\n";
    return text;
}

bool Succeeds(const std::string& command)
{
    int status = system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Vcdiff : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/tolvane-vcdiff-XXXXXX";
        m_strDir = std::string(mkdtemp(szTemplate)) + "/";
    }
    void TearDown() override
    {
        for (int i = 0; i < TOLVANE_FAULT_OPERATION_COUNT; i++)
            TolvaneSetFileFault(static_cast<TolvaneFileOperation>(i), 0, 0, false);
        system(("rm -rf " + m_strDir).c_str());
    }

    // The delta that xdelta3 makes from strOld to strNew with these options
    // besides "-e -S none".
    std::string Encode(const std::string& strOld, const std::string& strNew, const std::string& strOptions)
    {
        WriteTestFile(m_strDir + "old", strOld);
        WriteTestFile(m_strDir + "new", strNew);
        EXPECT_TRUE(Succeeds("xdelta3 -e -S none -f " + strOptions + " -s " + m_strDir + "old " + m_strDir + "new " +
                             m_strDir + "delta"));
        return ReadTestFile(m_strDir + "delta");
    }

    // What `xdelta3 -d` makes of the delta against strOld; false when it
    // refuses it.
    bool ReferenceDecode(const std::string& strOld, const std::string& strDelta, std::string& strResult)
    {
        WriteTestFile(m_strDir + "old", strOld);
        WriteTestFile(m_strDir + "delta", strDelta);
        if (!Succeeds("xdelta3 -d -c -s " + m_strDir + "old " + m_strDir + "delta >" + m_strDir + "decoded 2>/dev/null"))
            return false;
        strResult = ReadTestFile(m_strDir + "decoded");
        return true;
    }

    std::string m_strDir;
};

TEST_F(Vcdiff, DecodesWhatXdelta3EncodedByteForByte)
{
    std::mt19937 random(28);
    const std::string base = RandomBytes(random, 200000);
    const std::string text = Text(2000, 7);
    std::string edited = text;
    edited.replace(30000, 500, RandomBytes(random, 700));
    edited.insert(5000, "a note the reader added\n");
    edited.erase(60000, 2000);
    std::string runs(70000, '\0');
    for (int n = 0; n < 3000; n++)
        runs += "abc";
    runs += std::string(5000, 'x');
    // Two megabytes in windows of 64 KiB, with a source window of 512 KiB:
    // the start that comes again at the end is out of the source window's
    // reach, so some windows have a segment and others none.
    const std::string large = RandomBytes(random, 2000000);
    std::string largeChanged = large.substr(0, 1500000) + RandomBytes(random, 5000) + large.substr(0, 400000);
    largeChanged[700000] ^= 1;

    struct PairCase {
        const char* name;
        std::string strOld;
        std::string strNew;
        const char* pszOptions;
    };
    const PairCase cases[] = {
        {"EmptyToEmpty", "", "", "-A -n"},
        {"EmptyToText", "", text, "-A -n"},
        {"TextToEmpty", text, "", "-A -n"},
        {"Identical", base, base, "-A -n"},
        {"Appended", base, base + RandomBytes(random, 1000), "-A -n"},
        {"Truncated", base, base.substr(0, 150000), "-A -n"},
        {"MovedBlocks", base, base.substr(120000) + base.substr(40000, 80000) + base.substr(0, 40000), "-A -n"},
        {"EditedText", text, edited, "-A -n"},
        {"Unrelated", RandomBytes(random, 50000), RandomBytes(random, 60000), "-A -n"},
        {"RunsAndRepeats", text.substr(0, 1000), runs, "-A -n"},
        {"LargerThanOneWindow", large, largeChanged, "-A -n -B 524288 -W 65536"},
        {"WindowChecksumsVerified", large, largeChanged, "-A -B 524288 -W 16384"},
        {"ApplicationHeaderSkipped", text, edited, "-n"},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVcdiffMemoryStreams streams(c.strOld, Encode(c.strOld, c.strNew, c.pszOptions),
                                     static_cast<DWORD>(c.strNew.size()));
        EXPECT_EQ(streams.Apply(), kVcdiffDone);
        EXPECT_TRUE(streams.m_strTarget == c.strNew);
        EXPECT_EQ(streams.m_nOutOfBounds, 0);
    }
}

// Numbers in the delta's seven-bit form.
std::string Number(DWORD dw)
{
    std::string bytes(1, static_cast<char>(dw & 0x7F));
    while (dw >>= 7)
        bytes.insert(0, 1, static_cast<char>(0x80 | (dw & 0x7F)));
    return bytes;
}

const std::string kHeader("\xD6\xC3\xC4\x00\x00", 5);
const std::string kSource = "0123456789";

// One window, by default: a segment of the whole source, "abcd" added and
// then the segment copied, making "abcd0123456789". A case changes one part.
struct WindowSpec {
    BYTE bIndicator = 0x01;
    std::string strSegment = Number(10) + Number(0);
    std::string strTargetSize = Number(14);
    std::string strCompressed = std::string(1, '\0');
    std::string strData = "abcd";
    // ADD of 4 (opcode 5), COPY of 10 in mode 0 (opcode 26).
    std::string strInstructions = "\x05\x1a";
    std::string strAddresses = Number(0);
    std::string strChecksum;
    int nEncodingSlack = 0;

    std::string Bytes() const
    {
        std::string encoding = strTargetSize + strCompressed + Number(static_cast<DWORD>(strData.size())) +
                               Number(static_cast<DWORD>(strInstructions.size())) +
                               Number(static_cast<DWORD>(strAddresses.size())) + strChecksum + strData +
                               strInstructions + strAddresses;
        std::string window(1, static_cast<char>(bIndicator));
        if (bIndicator & 0x03)
            window += strSegment;
        return window + Number(static_cast<DWORD>(encoding.size() + nEncodingSlack)) + encoding;
    }
};

std::string Delta(const std::function<void(WindowSpec&)>& change)
{
    WindowSpec spec;
    change(spec);
    return kHeader + spec.Bytes();
}

TEST_F(Vcdiff, RefusesDamagedDeltasAndWhatBreaksItsBounds)
{
    const std::string valid = Delta([](WindowSpec&) {});
    // One RUN that would fill a window a byte over the bound.
    WindowSpec over;
    over.bIndicator = 0;
    over.strTargetSize = Number(kVcdiffMaxTargetWindow + 1);
    over.strData = "z";
    over.strInstructions = std::string(1, '\0') + Number(kVcdiffMaxTargetWindow + 1);
    over.strAddresses = "";

    struct RefusalCase {
        const char* name;
        std::string strDelta;
        DWORD dwResultLength;
        VcdiffResult result;
    };
    const RefusalCase cases[] = {
        {"TheFixtureIsValid", valid, 14, kVcdiffDone},
        {"ChecksumThatMatches", Delta([](WindowSpec& w) {
             w.bIndicator = 0x05;
             w.strChecksum = std::string("\x1e\x3b\x03\x98", 4);
         }),
         14, kVcdiffDone},
        {"ResultShorterThanExpected", valid, 15, kVcdiffDamaged},
        {"ResultLongerThanExpected", valid, 13, kVcdiffDamaged},
        {"Empty", "", 0, kVcdiffDamaged},
        {"WrongMagic", "\xD6\xC3\xC5" + valid.substr(3), 14, kVcdiffDamaged},
        {"SecondaryCompressor", kHeader.substr(0, 4) + "\x01\x02" + valid.substr(5), 14, kVcdiffDamaged},
        {"CodeTableOfItsOwn", kHeader.substr(0, 4) + "\x02" + valid.substr(5), 14, kVcdiffDamaged},
        {"UnknownHeaderBit", kHeader.substr(0, 4) + "\x08" + valid.substr(5), 14, kVcdiffDamaged},
        {"ApplicationHeaderPastTheEnd", kHeader.substr(0, 4) + "\x04" + Number(1000) + valid.substr(5), 14,
         kVcdiffDamaged},
        {"UnknownWindowBit", Delta([](WindowSpec& w) { w.bIndicator = 0x09; }), 14, kVcdiffDamaged},
        {"SourceAndTargetSegment", Delta([](WindowSpec& w) { w.bIndicator = 0x03; }), 14, kVcdiffDamaged},
        {"CompressedSections", Delta([](WindowSpec& w) { w.strCompressed = "\x01"; }), 14, kVcdiffDamaged},
        {"SegmentPastTheSource", Delta([](WindowSpec& w) { w.strSegment = Number(10) + Number(1); }), 14,
         kVcdiffDamaged},
        {"SegmentLargerThanTheSource", Delta([](WindowSpec& w) { w.strSegment = Number(11) + Number(0); }), 14,
         kVcdiffDamaged},
        {"SegmentOfTheTarget", Delta([](WindowSpec& w) { w.bIndicator = 0x02; }), 14, kVcdiffDamaged},
        {"TargetWindowOverTheBound", kHeader + over.Bytes(), kVcdiffMaxTargetWindow + 1, kVcdiffDamaged},
        {"NumberOver32Bits", Delta([](WindowSpec& w) { w.strTargetSize = "\x90\x80\x80\x80\x0e"; }), 14,
         kVcdiffDamaged},
        {"NumberLeadingWithZero", Delta([](WindowSpec& w) { w.strTargetSize = "\x80\x0e"; }), 14, kVcdiffDamaged},
        {"EncodingLengthTooLong", Delta([](WindowSpec& w) { w.nEncodingSlack = 1; }), 14, kVcdiffDamaged},
        {"EncodingLengthTooShort", Delta([](WindowSpec& w) { w.nEncodingSlack = -1; }), 14, kVcdiffDamaged},
        {"TrailingByte", valid + std::string(1, '\0'), 14, kVcdiffDamaged},
        {"ChecksumThatDiffers", Delta([](WindowSpec& w) {
             w.bIndicator = 0x05;
             w.strChecksum = std::string("\x1e\x3b\x03\x99", 4);
         }),
         14, kVcdiffDamaged},
        {"AddPastTheData", Delta([](WindowSpec& w) { w.strInstructions = "\x06\x1a"; }), 14, kVcdiffDamaged},
        {"DataLeftOver", Delta([](WindowSpec& w) { w.strData = "abcde"; }), 14, kVcdiffDamaged},
        {"AddressLeftOver", Delta([](WindowSpec& w) { w.strAddresses = Number(0) + Number(0); }), 14,
         kVcdiffDamaged},
        {"InstructionPastTheWindow", Delta([](WindowSpec& w) { w.strTargetSize = Number(13); }), 13, kVcdiffDamaged},
        {"TargetNotFilled", Delta([](WindowSpec& w) { w.strTargetSize = Number(15); }), 15, kVcdiffDamaged},
        {"CopyAcrossTheSegmentEnd", Delta([](WindowSpec& w) { w.strAddresses = Number(1); }), 14, kVcdiffDamaged},
        {"CopyFromHere", Delta([](WindowSpec& w) { w.strAddresses = Number(14); }), 14, kVcdiffDamaged},
        // Mode 1 counts back from here; 0 back is here itself.
        {"CopyFromHereCountedBack", Delta([](WindowSpec& w) {
             w.strInstructions = "\x05\x2a";
             w.strAddresses = Number(0);
         }),
         14, kVcdiffDamaged},
        {"CopyFromBeforeTheStart", Delta([](WindowSpec& w) {
             w.strInstructions = "\x05\x2a";
             w.strAddresses = Number(15);
         }),
         14, kVcdiffDamaged},
        // Mode 2 adds to the first near address, 0 at first: 14 is here.
        {"CopyFromNearPastHere", Delta([](WindowSpec& w) {
             w.strInstructions = "\x05\x3a";
             w.strAddresses = Number(14);
         }),
         14, kVcdiffDamaged},
        // COPY of 4 from 5, then COPY of 4 in mode 2 from 5 + 0xFFFFFFFB,
        // which must not wrap to 0.
        {"CopyFromNearWrapping", Delta([](WindowSpec& w) {
             w.strTargetSize = Number(8);
             w.strData = "";
             w.strInstructions = "\x14\x34";
             w.strAddresses = Number(5) + Number(0xFFFFFFFB);
         }),
         8, kVcdiffDamaged},
        {"CopyWithoutAddress", Delta([](WindowSpec& w) { w.strAddresses = ""; }), 14, kVcdiffDamaged},
        {"RunWithoutData", Delta([](WindowSpec& w) {
             w.strData = "";
             w.strInstructions = std::string(1, '\0') + Number(4) + "\x1a";
         }),
         14, kVcdiffDamaged},
        {"SizeMissing", Delta([](WindowSpec& w) { w.strInstructions = "\x05\x13"; }), 14, kVcdiffDamaged},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVcdiffMemoryStreams streams(kSource, c.strDelta, c.dwResultLength);
        EXPECT_EQ(streams.Apply(), c.result);
        EXPECT_EQ(streams.m_nOutOfBounds, 0);
        if (c.result == kVcdiffDone) {
            EXPECT_EQ(streams.m_strTarget, "abcd0123456789");
        }
    }
}

TEST_F(Vcdiff, RefusesEveryCutOfARealDelta)
{
    const std::string text = Text(300, 3);
    std::string edited = text;
    edited.replace(4000, 10, "the new bytes");
    const std::string delta = Encode(text, edited, "-A -B 524288 -W 16384");
    for (size_t nCut = 0; nCut < delta.size(); nCut++) {
        CVcdiffMemoryStreams streams(text, delta.substr(0, nCut), static_cast<DWORD>(edited.size()));
        EXPECT_EQ(streams.Apply(), kVcdiffDamaged) << "cut at " << nCut;
        EXPECT_EQ(streams.m_nOutOfBounds, 0);
    }
}

// Two windows: "abcd" added without a segment, then the whole source copied
// from a segment.
std::string TwoWindowDelta()
{
    WindowSpec first;
    first.bIndicator = 0;
    first.strTargetSize = Number(4);
    first.strInstructions = "\x05";
    first.strAddresses = "";
    WindowSpec second;
    second.strTargetSize = Number(10);
    second.strData = "";
    second.strInstructions = "\x1a";
    return kHeader + first.Bytes() + second.Bytes();
}

// Damaged deltas made by changing, adding, dropping or cutting bytes of real
// ones: whatever the decoder accepts, xdelta3 decodes to the same bytes.
TEST_F(Vcdiff, AcceptsOnlyWhatXdelta3DecodesAlike)
{
    std::mt19937 random(3284);
    const std::string text = Text(400, 11);
    std::string edited = text;
    edited.replace(2000, 300, RandomBytes(random, 200));
    const std::string binary = RandomBytes(random, 30000);
    const std::string moved = binary.substr(20000) + binary.substr(0, 20000) + std::string(300, 'r');
    struct Pair {
        std::string strOld;
        std::string strNew;
        const char* pszOptions;
    };
    const Pair pairs[] = {
        {text, edited, "-A -n"},
        {binary, moved, "-A -n -W 16384"},
        {"", text.substr(0, 3000), "-A"},
    };
    int nAcceptedAlike = 0;
    int nRefusedByBoth = 0;
    int nRefusedByUsOnly = 0;
    for (const Pair& pair : pairs) {
        const std::string delta = Encode(pair.strOld, pair.strNew, pair.pszOptions);
        for (int nMutation = 0; nMutation < 120; nMutation++) {
            std::string damaged = delta;
            size_t nAt = random() % damaged.size();
            switch (random() % 4) {
            case 0:
                damaged[nAt] = static_cast<char>(random());
                break;
            case 1:
                damaged.insert(nAt, 1, static_cast<char>(random()));
                break;
            case 2:
                damaged.erase(nAt, 1);
                break;
            default:
                damaged[nAt] ^= static_cast<char>(1 << random() % 8);
                damaged[random() % damaged.size()] = static_cast<char>(random());
                break;
            }
            std::string reference;
            bool bReference = ReferenceDecode(pair.strOld, damaged, reference);
            CVcdiffMemoryStreams streams(pair.strOld, damaged,
                                         static_cast<DWORD>(bReference ? reference.size() : pair.strNew.size()));
            VcdiffResult result = streams.Apply();
            EXPECT_EQ(streams.m_nOutOfBounds, 0);
            if (result == kVcdiffDone) {
                EXPECT_TRUE(bReference) << "mutation " << nMutation << " of " << pair.pszOptions;
                EXPECT_TRUE(streams.m_strTarget == reference) << "mutation " << nMutation << " of " << pair.pszOptions;
                nAcceptedAlike++;
            } else {
                EXPECT_EQ(result, kVcdiffDamaged);
                (bReference ? nRefusedByUsOnly : nRefusedByBoth)++;
            }
        }
    }
    // Enough of them decode for the comparison to mean something.
    EXPECT_GT(nAcceptedAlike, 30);
    RecordProperty("accepted_alike", nAcceptedAlike);
    RecordProperty("refused_by_both", nRefusedByBoth);
    RecordProperty("refused_only_here", nRefusedByUsOnly);
}

HANDLE OpenFile(const std::string& path, DWORD dwAccess, DWORD dwDisposition)
{
    return CreateFileA(path.c_str(), dwAccess, 0, NULL, dwDisposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

// Decodes the delta file against the source file into the target file.
VcdiffResult ApplyToFiles(const std::string& strDir, DWORD dwResultLength)
{
    HANDLE hSource = OpenFile(strDir + "old", GENERIC_READ, OPEN_EXISTING);
    HANDLE hDelta = OpenFile(strDir + "delta", GENERIC_READ, OPEN_EXISTING);
    HANDLE hTarget = OpenFile(strDir + "target", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    EXPECT_NE(hSource, INVALID_HANDLE_VALUE);
    EXPECT_NE(hDelta, INVALID_HANDLE_VALUE);
    EXPECT_NE(hTarget, INVALID_HANDLE_VALUE);
    VcdiffResult result = ApplyVcdiffFiles(hSource, hDelta, hTarget, dwResultLength);
    CloseHandle(hSource);
    CloseHandle(hDelta);
    CloseHandle(hTarget);
    return result;
}

TEST_F(Vcdiff, DecodesBetweenFilesAndEndsTheTarget)
{
    std::mt19937 random(64);
    const std::string old = RandomBytes(random, 600000);
    const std::string changed = old.substr(0, 300000) + RandomBytes(random, 3000) + old.substr(250000);
    Encode(old, changed, "-A -n -W 65536");
    // A longer file where the target goes is cut to the result.
    WriteTestFile(m_strDir + "target", std::string(700000, 'x'));
    EXPECT_EQ(ApplyToFiles(m_strDir, static_cast<DWORD>(changed.size())), kVcdiffDone);
    EXPECT_TRUE(ReadTestFile(m_strDir + "target") == changed);

}

TEST_F(Vcdiff, FilesThatFailSayWhich)
{
    struct FaultCase {
        const char* name;
        TolvaneFileOperation operation;
        unsigned nth;
        VcdiffResult result;
    };
    // Reads: the delta's start, the first window's header and sections, the
    // second's header and sections, and its segment of the source.
    const FaultCase cases[] = {
        {"DeltaStart", TOLVANE_FAULT_READ_FILE, 1, kVcdiffReadFailed},
        {"WindowSections", TOLVANE_FAULT_READ_FILE, 3, kVcdiffReadFailed},
        {"SourceSegment", TOLVANE_FAULT_READ_FILE, 6, kVcdiffReadFailed},
        {"FirstWindow", TOLVANE_FAULT_WRITE_FILE, 1, kVcdiffWriteFailed},
        {"SecondWindow", TOLVANE_FAULT_WRITE_FILE, 2, kVcdiffWriteFailed},
    };
    WriteTestFile(m_strDir + "old", kSource);
    WriteTestFile(m_strDir + "delta", TwoWindowDelta());
    EXPECT_EQ(ApplyToFiles(m_strDir, 14), kVcdiffDone);
    EXPECT_EQ(ReadTestFile(m_strDir + "target"), "abcd0123456789");
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TolvaneSetFileFault(c.operation, c.nth, ERROR_DISK_FULL, false);
        EXPECT_EQ(ApplyToFiles(m_strDir, 14), c.result);
        TolvaneSetFileFault(c.operation, 0, 0, false);
    }
}

}  // namespace
