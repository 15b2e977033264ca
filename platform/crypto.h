// The system's own cryptography, behind the two operations the updater needs
// to check a signed release: CNG (bcrypt) on Windows, libcrypto elsewhere.
// Every function may be called from any thread.
#pragma once

#include <stddef.h>

const size_t kSha256Size = 32;
// An uncompressed P-256 public point without its leading 0x04: X then Y,
// each 32 bytes big-endian.
const size_t kP256PublicKeySize = 64;

// The SHA-256 digest of the whole file at the path (a Windows path in the
// system code page). False, with the digest undefined, when the file cannot
// be opened or read to its end.
bool Sha256(const char* pszPath, unsigned char digest[kSha256Size]);

// True only when the signature is a valid ECDSA P-256 signature over the
// SHA-256 digest of the message, made by the key. The signature is the DER
// form that `openssl dgst -sha256 -sign` writes. Any malformed input, a key
// that is not a point of the curve included, gives false.
bool VerifyEcdsaP256Sha256(const unsigned char* pMessage, size_t nMessageSize, const unsigned char* pSignature,
                           size_t nSignatureSize, const unsigned char publicKey[kP256PublicKeySize]);
