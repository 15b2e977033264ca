// The rule that every TLS connection of the updater holds its server to, in
// both builds and for both the socket client and the page fetch: at least
// TLS 1.2; RSA keys of at least 2048 bits and EC keys of at least 256 in
// every certificate of the chain; no certificate below the root signed with
// SHA-1 or MD5 (nor the older MD2 and MD4). The root itself is trusted as a
// key, not for its own signature. Each implementation reads its certificates
// in its own terms and asks these functions; they take the algorithms by
// their dotted object identifiers, which both systems hand out as text.
//
// A refusal is a short constant text that says which rule the certificate
// broke, for the caller to report; it is never freed.
#pragma once

// The oldest protocol version allowed, as the version field of the records
// carries it (3.3 is TLS 1.2).
const unsigned kTlsMinimumVersion = 0x0303;

// nullptr when a public key of that algorithm and size is allowed, else why
// not. Only RSA and EC keys are allowed.
const char* TlsKeyRefusal(const char* pszKeyAlgorithmOid, unsigned nBits);

// nullptr when a certificate below the root may be signed with that
// algorithm, else why not.
const char* TlsSignatureRefusal(const char* pszSignatureOid);

// True when the host is an IPv4 address in dotted decimal, four numbers of
// 0 to 255 without leading zeros, which it then stores in network order. Such
// a host is matched against the certificate's IP entries, never its names;
// any other host is a name.
bool TlsHostAddress(const char* pszHost, unsigned char address[4]);

// The reason texts of the checks that each implementation makes itself.
extern const char kTlsRefusedSetup[];
extern const char kTlsRefusedHandshake[];
extern const char kTlsRefusedVersion[];
extern const char kTlsRefusedChain[];
extern const char kTlsRefusedTime[];
extern const char kTlsRefusedName[];
extern const char kTlsRefusedAddress[];
