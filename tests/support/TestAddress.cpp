#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::string CurrentTestName()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr)
        return "<outside any test>";
    return std::string(info->test_suite_name()) + "." + info->name();
}

// FNV-1a: small, stable across runs and compilers, and good enough to spread
// test names over 254^3 addresses.
uint64_t HashText(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string TestAddress()
{
    return TestAddress(std::string());
}

std::string TestAddress(const std::string& salt)
{
    std::string key = CurrentTestName();
    if (!salt.empty())
        key += "#" + salt;
    uint64_t hash = HashText(key);
    unsigned a = 1 + hash % 254;
    unsigned b = 1 + (hash / 254) % 254;
    unsigned c = 1 + (hash / (254 * 254)) % 254;
    return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}
