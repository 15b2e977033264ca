#include <string>

#include <gtest/gtest.h>

#include "ExpectError.h"
#include "platform/toolkit/toolkit.h"

namespace {

std::string Joined(const CStringArray& array)
{
    std::string joined;
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        joined += std::string(array[i]) + ";";
    return joined;
}

TEST(TextArray, KeepsTextsInOrderThroughInsertAndRemove)
{
    CStringArray array;
    EXPECT_EQ(array.Add("a"), 0);
    EXPECT_EQ(array.Add(CString("c")), 1);
    array.InsertAt(1, CString("b"));
    array.InsertAt(3, CString("d"), 2);
    EXPECT_EQ(Joined(array), "a;b;c;d;d;");
    array.RemoveAt(3, 2);
    array.SetAt(0, "A");
    array.ElementAt(1) += "b";
    EXPECT_EQ(Joined(array), "A;bb;c;");
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetUpperBound(), 2);
    for (int i = 0; i < 100; ++i)
        array.Add(array[0]);
    EXPECT_EQ(array.GetSize(), 103);
    EXPECT_EQ(std::string(array.GetAt(102)), "A");
    array.RemoveAll();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetUpperBound(), -1);
}

TEST(TextArray, AccessOutsideArrayRaisesInvalidArgument)
{
    CStringArray array;
    ExpectToolkitError<CInvalidArgException>([&] { array.GetAt(0); });
    array.Add("only");
    const CStringArray& constant = array;
    ExpectToolkitError<CInvalidArgException>([&] { constant[1]; });
    ExpectToolkitError<CInvalidArgException>([&] { array[-1]; });
    ExpectToolkitError<CInvalidArgException>([&] { array.ElementAt(1); });
    ExpectToolkitError<CInvalidArgException>([&] { array.SetAt(1, "x"); });
    ExpectToolkitError<CInvalidArgException>([&] { array.RemoveAt(0, 2); });
    ExpectToolkitError<CInvalidArgException>([&] { array.InsertAt(2, CString("x")); });
    EXPECT_EQ(Joined(array), "only;");
}

}  // namespace
