// A release key made for one test with the openssl command line, as a
// vendor makes one: it signs texts as the release tool does and gives the
// public point that a signed build embeds.
#pragma once

#include "platform/crypto.h"

#include <string>

class ReleaseKey {
public:
    ReleaseKey();  // a fresh key in a temporary folder of its own
    ~ReleaseKey();
    ReleaseKey(const ReleaseKey&) = delete;
    ReleaseKey& operator=(const ReleaseKey&) = delete;

    const unsigned char* PublicKey() const { return m_publicKey; }
    // The DER signature of `openssl dgst -sha256 -sign`, in lowercase hex.
    std::string SignHex(const std::string& message) const;
    std::string Folder() const { return m_strFolder; }

private:
    std::string m_strFolder;
    unsigned char m_publicKey[kP256PublicKeySize] = {};
};

std::string ReadTestFile(const std::string& path);
void WriteTestFile(const std::string& path, const std::string& bytes);
std::string Sha256Hex(const std::string& bytes);
