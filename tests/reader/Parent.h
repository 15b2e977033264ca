// The process that started the test reader, as the tests of the Windows
// build need to tell a start by the desktop's shell from a direct one.
#pragma once

#include <string>

// "<parent's process id> <its program's file name>", looked up at once; the
// name is "-" when the parent has already ended. Empty where the system
// offers no such lookup.
std::string ParentProcess();
