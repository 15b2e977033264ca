// The updater's TLS policy (platform/tls/policy.h) in CryptoAPI's and
// Schannel's terms, for the socket client and for the page fetch's WinInet
// alike. The system's own checks differ between Windows versions and Wine
// (which keys and digests they refuse, whether an address is matched), so
// the rules are checked here on what the system leaves to the caller.
#pragma once

#include "platform/system.h"

#include <wincrypt.h>

// nullptr when the chain that the system built for a server's certificate is
// trusted for pszHost and meets the policy, else why not: the chain must end
// at a trusted root, be valid now, be meant for servers, name the host (a
// name by the system's SSL policy, an IPv4 address by the certificate's IP
// entries) and hold no weak key or signature.
const char* ChainRefusal(PCCERT_CHAIN_CONTEXT pChain, const char* pszHost);

// nullptr when the protocol that Schannel reports (SP_PROT_*) is allowed.
const char* ProtocolRefusal(DWORD dwProtocol);
