// The updater's TLS policy (platform/tls/policy.h) in OpenSSL's terms, for
// the socket client and for the page fetch's libcurl alike.
#pragma once

#include <openssl/ssl.h>

// Holds every connection made from the context to the policy: the oldest
// version, and the peer's certificate verified, each certificate of its
// chain checked on top of OpenSSL's own verification. Replaces the context's
// verify mode and callback. False when OpenSSL refuses a setting.
bool ApplyTlsPolicy(SSL_CTX* pContext);

// Why the policy's own check refused the connection's chain, or nullptr
// when it refused nothing.
const char* TlsPolicyRefusal(const SSL* pSsl);
