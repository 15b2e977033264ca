// The chunked-body decoder and the transfer-coding lookup, on byte strings.
// Every body case is decoded whole and in pieces of every size from 1 to 9
// bytes, so each state of the framing is met at a block's end.
#include "net/ChunkedBody.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    ChunkedState state;  // after the last piece
    std::string body;  // what the pieces decoded to
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChunkedDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(ChunkedDecode, GivesTheSameInAnySplit)
{
    const DecodeCase& c = GetParam();
    for (size_t piece = 1; piece <= c.bytes.size() && piece <= 10; ++piece) {
        size_t size = piece == 10 ? c.bytes.size() : piece;
        CChunkedDecoder decoder;
        std::string body;
        ChunkedState state = kChunkedMore;
        for (size_t pos = 0; pos < c.bytes.size() && state == kChunkedMore; pos += size) {
            std::string block = c.bytes.substr(pos, size);
            DWORD dwLength = static_cast<DWORD>(block.size());
            state = decoder.Decode(&block[0], dwLength);
            ASSERT_LE(dwLength, block.size());
            body += block.substr(0, dwLength);
        }
        EXPECT_EQ(state, c.state) << "pieces of " << size;
        EXPECT_EQ(body, c.body) << "pieces of " << size;
    }
}

const std::string kLongExtension = "1;" + std::string(254, 'e') + "\r\nx\r\n0\r\n\r\n";
const std::string kTooLongExtension = "1;" + std::string(255, 'e') + "\r\nx\r\n0\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    CChunkedDecoder, ChunkedDecode,
    testing::Values(
        DecodeCase{"TwoChunks", "3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n", kChunkedDone, "abcdefgh"},
        DecodeCase{"HexBothCasesAndLeadingZeros", "0a\r\n0123456789\r\n00B\r\nabcdefghijk\r\n0\r\n\r\n", kChunkedDone,
                   "0123456789abcdefghijk"},
        DecodeCase{"ExtensionsAndBlanks", "3 ;a=b\r\nabc\r\n0;last\r\n\r\n", kChunkedDone, "abc"},
        DecodeCase{"TrailerLines", "2\r\nab\r\n0\r\nX-A: 1\r\nX-B: 2\r\n\r\n", kChunkedDone, "ab"},
        DecodeCase{"BareLineFeeds", "2\nab\n0\n\n", kChunkedDone, "ab"},
        DecodeCase{"BytesAfterTheEndDropped", "1\r\na\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", kChunkedDone, "a"},
        DecodeCase{"DataHoldingFramingBytes", "5\r\n0\r\n\r\n\r\n0\r\n\r\n", kChunkedDone, "0\r\n\r\n"},
        DecodeCase{"EmptyBody", "0\r\n\r\n", kChunkedDone, ""},
        DecodeCase{"CutInsideAChunk", "5\r\nabc", kChunkedMore, "abc"},
        DecodeCase{"CutBeforeTheLastChunk", "3\r\nabc\r\n", kChunkedMore, "abc"},
        DecodeCase{"CutInTheTrailer", "3\r\nabc\r\n0\r\nX-A: 1\r\n", kChunkedMore, "abc"},
        DecodeCase{"LongestSizeLine", kLongExtension, kChunkedDone, "x"},
        DecodeCase{"SizeLineTooLong", kTooLongExtension, kChunkedError, ""},
        // The line end after a chunk's data is no part of the next size line.
        DecodeCase{"LongestSizeLineAfterAChunk", "1\r\nw\r\n" + kLongExtension, kChunkedDone, "wx"},
        DecodeCase{"LongestSizeLineAfterABareLineFeed", "1\r\nw\n" + kLongExtension, kChunkedDone, "wx"},
        DecodeCase{"SizeLineTooLongAfterAChunk", "1\r\nw\r\n" + kTooLongExtension, kChunkedError, "w"},
        DecodeCase{"TrailerLineTooLong", "0\r\nX: " + std::string(300, 't') + "\r\n\r\n", kChunkedError, ""},
        DecodeCase{"NoDigits", "\r\nabc\r\n0\r\n\r\n", kChunkedError, ""},
        DecodeCase{"BlankBeforeDigits", " 3\r\nabc\r\n0\r\n\r\n", kChunkedError, ""},
        DecodeCase{"NotHex", "3\r\nabc\r\ng\r\n", kChunkedError, "abc"},
        DecodeCase{"GarbageAfterDigits", "3x\r\nabc\r\n0\r\n\r\n", kChunkedError, ""},
        DecodeCase{"NoLineEndAfterData", "3\r\nabcd\r\n0\r\n\r\n", kChunkedError, "abc"},
        DecodeCase{"CrWithoutLineFeed", "3\rabc\r\n0\r\n\r\n", kChunkedError, ""},
        DecodeCase{"LargestSize", "FFFFFFFF\r\nab", kChunkedMore, "ab"},
        DecodeCase{"SizeBeyond32Bits", "100000000\r\nab", kChunkedError, ""},
        DecodeCase{"HugeSize", "FFFFFFFFFFFFFFFFFFFFFFFF\r\nab", kChunkedError, ""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Once failed or done, the decoder stays so and gives no more bytes.
TEST(CChunkedDecoder, StaysEndedAfterTheEndOrAFault)
{
    CChunkedDecoder done;
    std::string bytes = "1\r\na\r\n0\r\n\r\n";
    DWORD dwLength = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(done.Decode(&bytes[0], dwLength), kChunkedDone);
    std::string more = "1\r\nb\r\n";
    dwLength = static_cast<DWORD>(more.size());
    EXPECT_EQ(done.Decode(&more[0], dwLength), kChunkedDone);
    EXPECT_EQ(dwLength, 0u);

    CChunkedDecoder failed;
    std::string bad = "x\r\n";
    dwLength = static_cast<DWORD>(bad.size());
    EXPECT_EQ(failed.Decode(&bad[0], dwLength), kChunkedError);
    dwLength = static_cast<DWORD>(more.size());
    EXPECT_EQ(failed.Decode(&more[0], dwLength), kChunkedError);
    EXPECT_EQ(dwLength, 0u);
}

struct CodingCase {
    const char* name;
    std::string header;
    TransferCoding coding;
};

void PrintTo(const CodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransferCodingOfReply : public testing::TestWithParam<CodingCase> {};

TEST_P(TransferCodingOfReply, IsReadFromTheFieldLines)
{
    const CodingCase& c = GetParam();
    EXPECT_EQ(ReplyTransferCoding(c.header.data(), static_cast<int>(c.header.size())), c.coding);
}

INSTANTIATE_TEST_SUITE_P(
    ReplyTransferCoding, TransferCodingOfReply,
    testing::Values(
        CodingCase{"None", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", kCodingNone},
        CodingCase{"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", kCodingChunked},
        CodingCase{"AnyCaseAndBlanks", "HTTP/1.1 200 OK\r\ntransfer-encoding:  CHUNKED \r\n\r\n", kCodingChunked},
        CodingCase{"OtherCodingFirst", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
                   kCodingUnsupported},
        CodingCase{"TwoFields", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
                   kCodingUnsupported},
        CodingCase{"OnlyInsideAnotherName", "HTTP/1.1 200 OK\r\nX-Transfer-Encoding: chunked\r\n\r\n", kCodingNone},
        CodingCase{"OnlyInAValue", "HTTP/1.1 200 OK\r\nX-Note: Transfer-Encoding: chunked\r\n\r\n", kCodingNone},
        CodingCase{"NotInTheStatusLine", "Transfer-Encoding: chunked\r\n\r\n", kCodingNone}),
    [](const testing::TestParamInfo<CodingCase>& info) { return std::string(info.param.name); });

}  // namespace
