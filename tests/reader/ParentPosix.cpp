#include "tests/reader/Parent.h"

// The posix tests start the reader only one way and never ask.
std::string ParentProcess()
{
    return std::string();
}
