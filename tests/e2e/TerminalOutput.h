// Reading what the terminal mode showed. With its output not a terminal it
// prints every change of the dialog as a line of its own,
//   <caption> | <status line> [<bar>] <position>/<upper bound>
// and every message box as "[<caption>] <text>".
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>

struct ProgressShown {
    bool bShown = false;  // some dialog line carried the bar
    int nUpper = -1;  // of the last dialog line
    int nLastPosition = -1;
};

inline ProgressShown ParseProgress(const std::string& output)
{
    ProgressShown progress;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t bar = line.rfind("] ");
        size_t slash = line.rfind('/');
        if (line.empty() || line[0] == '[' || bar == std::string::npos || slash == std::string::npos || slash < bar)
            continue;
        progress.bShown = true;
        progress.nLastPosition = std::atoi(line.c_str() + bar + 2);
        progress.nUpper = std::atoi(line.c_str() + slash + 1);
    }
    return progress;
}

inline bool ShowsMessageBox(const std::string& output, const std::string& caption, const std::string& text)
{
    return output.find("[" + caption + "] " + text + "\n") != std::string::npos;
}

// The status line of the last dialog line shown, or "" before any.
inline std::string LastStatus(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    std::string status;
    while (std::getline(lines, line)) {
        size_t start = line.find(" | ");
        if (line.empty() || line[0] == '[' || start == std::string::npos)
            continue;
        size_t end = line.rfind(" [");
        status = line.substr(start + 3, end == std::string::npos || end < start ? std::string::npos : end - start - 3);
    }
    return status;
}
