// CValueArray keeps every value through its growth, also a value pushed from
// the array itself at the moment it must grow, whose storage the growth
// frees (caught by AddressSanitizer when the value is read from there).
#include "update/ValueArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <typename T>
void ExpectOwnValuesPushedThroughEveryGrowth(T (*valueAt)(int))
{
    // Capacities run 8, 16, 32, 64: the pushes at those sizes grow the array,
    // and each of them, like every third push, pushes one of its own values.
    for (bool bLast : {false, true}) {
        CValueArray<T> values;
        std::vector<T> expected;
        for (int i = 0; i < 70; ++i) {
            size_t nSize = values.size();
            bool bGrows = nSize >= 8 && (nSize & (nSize - 1)) == 0;
            if (nSize > 0 && (bGrows || i % 3 == 0)) {
                const T& own = bLast ? values[nSize - 1] : values[nSize / 2];
                expected.push_back(own);
                values.push_back(own);
            } else {
                expected.push_back(valueAt(i));
                values.push_back(valueAt(i));
            }
        }
        ASSERT_EQ(expected.size(), values.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(expected[i] == values[i]) << (bLast ? "last" : "first") << " pushed, element " << i;
    }
}

CString TextAt(int n)
{
    return CString("listed value ") + CString(std::to_string(n).c_str());
}

LONG NumberAt(int n)
{
    return 1000 + n;
}

TEST(ValueArray, KeepsItsOwnElementPushedWhileItGrows)
{
    ExpectOwnValuesPushedThroughEveryGrowth<CString>(TextAt);
    ExpectOwnValuesPushedThroughEveryGrowth<LONG>(NumberAt);
}

}  // namespace
