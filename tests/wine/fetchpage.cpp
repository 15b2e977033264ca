// fetchpage <url>: one page fetch through the updater's own page-fetch
// service, as the check makes it, so that the Wine cases can reach it with
// a URL that Update.exe never asks for. Writes the body to standard output;
// exits 0 when the fetch succeeded, 1 when it failed.
#include "platform/webpage.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

class StandardOutput : public WebPageSink {
public:
    bool Receive(const char* pBytes, size_t nBytes) override { return fwrite(pBytes, 1, nBytes, stdout) == nBytes; }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fetchpage <url>\n");
        return 2;
    }
    // The body's bytes as they came, without line ends turned into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    StandardOutput body;
    return FetchWebPage("fetchpage", argv[1], "", body) ? 0 : 1;
}
