// The redirect resolution on any reference and base: ResolveReference agrees
// with a reference resolver written from RFC 3986 (section 5.2: the
// reference's parts, the merge with the base's path, the removal of dot
// segments; the fragment dropped), and DecideRedirection on a reply that
// carries the reference as its Location agrees with the rule its contract
// states. Input: the base's part after "http://" up to the first LF (or a
// fixed base without one), then the reference; the first byte also picks the
// reply's status.
#include "tests/fuzz/FuzzCheck.h"
#include "net/Redirect.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Parts {
    std::string scheme;  // empty: none
    bool bAuthority = false;
    std::string authority;
    std::string path;
    bool bQuery = false;
    std::string query;
};

// The parts of a URI reference as Appendix B's expression splits it, the
// scheme only when it follows the grammar: a letter, then letters, digits,
// "+", "-" or ".", then ":".
Parts Split(const std::string& text)
{
    Parts parts;
    std::string rest = text.substr(0, text.find('#'));
    size_t colon = rest.find(':');
    if (colon != std::string::npos && colon > 0 && isalpha(static_cast<unsigned char>(rest[0]))) {
        bool bScheme = true;
        for (size_t i = 1; i < colon; ++i) {
            char ch = rest[i];
            bScheme = bScheme && (isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.');
        }
        if (bScheme) {
            parts.scheme = rest.substr(0, colon);
            rest = rest.substr(colon + 1);
        }
    }
    if (rest.compare(0, 2, "//") == 0) {
        size_t end = rest.find_first_of("/?", 2);
        parts.bAuthority = true;
        parts.authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        rest = end == std::string::npos ? "" : rest.substr(end);
    }
    size_t question = rest.find('?');
    parts.path = rest.substr(0, question);
    if (question != std::string::npos) {
        parts.bQuery = true;
        parts.query = rest.substr(question + 1);
    }
    return parts;
}

// Section 5.2.4.
std::string RemoveDotSegments(std::string input)
{
    std::string output;
    auto dropLastSegment = [&output] {
        size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0) {
            input.erase(0, 3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            size_t end = input.find('/', 1);
            output += input.substr(0, end);
            input.erase(0, end);
        }
    }
    return output;
}

// Section 5.2.2 and 5.3, for a reference without a scheme.
std::string Resolve(const Parts& base, const Parts& ref)
{
    Parts target;
    if (ref.bAuthority) {
        target.authority = ref.authority;
        target.path = RemoveDotSegments(ref.path);
        target.bQuery = ref.bQuery;
        target.query = ref.query;
    } else {
        if (ref.path.empty()) {
            target.path = base.path;
            target.bQuery = ref.bQuery || base.bQuery;
            target.query = ref.bQuery ? ref.query : base.query;
        } else {
            if (ref.path[0] == '/') {
                target.path = RemoveDotSegments(ref.path);
            } else {
                // Section 5.2.3: the merge.
                std::string merged = base.path.empty() ? "/" + ref.path
                                                       : base.path.substr(0, base.path.rfind('/') + 1) + ref.path;
                target.path = RemoveDotSegments(merged);
            }
            target.bQuery = ref.bQuery;
            target.query = ref.query;
        }
        target.authority = base.authority;
    }
    return base.scheme + "://" + target.authority + target.path + (target.bQuery ? "?" + target.query : "");
}

void CheckDecision(const std::string& base, const std::string& reference, bool bRedirectStatus)
{
    std::string location = reference.substr(0, reference.find_first_of("\r\n"));
    std::string header = std::string("HTTP/1.1 ") + (bRedirectStatus ? "302 Found" : "200 OK") +
                         "\r\nLocation: " + location + "\r\n\r\n";
    if (header.size() > sizeof(CHttpSocket().m_szReplyHeader))
        return;
    CHttpSocket http;
    memcpy(http.m_szReplyHeader, header.data(), header.size());
    http.m_nHeaderLength = static_cast<int>(header.size());
    CString strTarget("untouched");
    RedirectDecision decision = DecideRedirection(http, base.c_str(), strTarget);

    Parts ref = Split(location);
    if (location.size() >= 256) {
        FUZZ_CHECK(decision == kRedirectRefused);
    } else if (location.compare(0, 4, "http") == 0) {
        FUZZ_CHECK(decision == kRedirectFollow);
        FUZZ_CHECK(location == static_cast<LPCSTR>(strTarget));
    } else if (location.empty() || !bRedirectStatus || !ref.scheme.empty()) {
        FUZZ_CHECK(decision == kRedirectNone);
    } else {
        FUZZ_CHECK(decision == kRedirectFollow);
        FUZZ_CHECK(Resolve(Split(base), ref) == static_cast<LPCSTR>(strTarget));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    // The functions read texts up to their first zero.
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.substr(0, text.find('\0'));
    size_t lineFeed = text.find('\n');
    std::string base = "http://" + (lineFeed == std::string::npos ? "h.test:8080/down/sub/Core.bin?v=1#top"
                                                                   : text.substr(0, lineFeed));
    std::string reference = lineFeed == std::string::npos ? text : text.substr(lineFeed + 1);

    CString strTarget("untouched");
    BOOL bResolved = ResolveReference(base.c_str(), reference.c_str(), strTarget);
    Parts ref = Split(reference);
    if (!ref.scheme.empty()) {
        FUZZ_CHECK(!bResolved);
        FUZZ_CHECK(strTarget == "untouched");
    } else {
        FUZZ_CHECK(bResolved);
        FUZZ_CHECK(Resolve(Split(base), ref) == static_cast<LPCSTR>(strTarget));
    }
    CheckDecision(base, reference, (data[0] & 1) != 0);
    return 0;
}
