// Running a shell command from a test and taking what it printed.
#pragma once

#include <string>

// What the command (run by /bin/sh) printed on its standard output; empty
// when it could not be started. Its exit status is not looked at.
std::string CommandOutput(const std::string& command);
