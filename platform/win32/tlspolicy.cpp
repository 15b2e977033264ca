#include "platform/win32/tlspolicy.h"

#include "platform/tls/policy.h"

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <string.h>

namespace {

const DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The key's size in bits. An EC key is a curve point, X and Y in full or X
// alone with a leading format byte; both halves are as long as the curve's
// order, which is what the policy measures. Not every system's
// CertGetPublicKeyLength knows EC keys, so they are measured here.
unsigned KeyBits(const CERT_PUBLIC_KEY_INFO& key)
{
    if (key.Algorithm.pszObjId != NULL && strcmp(key.Algorithm.pszObjId, szOID_ECC_PUBLIC_KEY) == 0) {
        const CRYPT_BIT_BLOB& point = key.PublicKey;
        if (point.cbData < 2 || point.pbData == NULL)
            return 0;
        if (point.pbData[0] == 4)
            return (point.cbData - 1) / 2 * 8;
        return point.pbData[0] == 2 || point.pbData[0] == 3 ? (point.cbData - 1) * 8 : 0;
    }
    return CertGetPublicKeyLength(kEncoding, const_cast<CERT_PUBLIC_KEY_INFO*>(&key));
}

const char* CertificateRefusal(PCCERT_CONTEXT pCertificate, bool bRoot)
{
    const CERT_INFO* pInfo = pCertificate->pCertInfo;
    const char* pszRefusal =
        TlsKeyRefusal(pInfo->SubjectPublicKeyInfo.Algorithm.pszObjId, KeyBits(pInfo->SubjectPublicKeyInfo));
    if (pszRefusal != NULL || bRoot)
        return pszRefusal;
    return TlsSignatureRefusal(pInfo->SignatureAlgorithm.pszObjId);
}

bool HasAddressEntry(PCCERT_CONTEXT pCertificate, const unsigned char address[4])
{
    const CERT_INFO* pInfo = pCertificate->pCertInfo;
    PCERT_EXTENSION pExtension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, pInfo->cExtension, pInfo->rgExtension);
    CERT_ALT_NAME_INFO* pNames = NULL;
    DWORD cbNames = 0;
    if (pExtension == NULL ||
        !CryptDecodeObjectEx(kEncoding, X509_ALTERNATE_NAME, pExtension->Value.pbData, pExtension->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, NULL, &pNames, &cbNames))
        return false;
    bool bFound = false;
    for (DWORD i = 0; i < pNames->cAltEntry && !bFound; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = pNames->rgAltEntry[i];
        bFound = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
                 memcmp(entry.IPAddress.pbData, address, 4) == 0;
    }
    LocalFree(pNames);
    return bFound;
}

// The system's SSL policy: the chain for a server, and the name unless
// pwszName is NULL.
bool MeetsSslPolicy(PCCERT_CHAIN_CONTEXT pChain, WCHAR* pwszName)
{
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA sslPara;
    memset(&sslPara, 0, sizeof sslPara);
    sslPara.cbSize = sizeof sslPara;
    sslPara.dwAuthType = AUTHTYPE_SERVER;
    sslPara.pwszServerName = pwszName;
    CERT_CHAIN_POLICY_PARA policyPara;
    memset(&policyPara, 0, sizeof policyPara);
    policyPara.cbSize = sizeof policyPara;
    policyPara.pvExtraPolicyPara = &sslPara;
    CERT_CHAIN_POLICY_STATUS policyStatus;
    memset(&policyStatus, 0, sizeof policyStatus);
    policyStatus.cbSize = sizeof policyStatus;
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, pChain, &policyPara, &policyStatus) &&
           policyStatus.dwError == 0;
}

}  // namespace

const char* ChainRefusal(PCCERT_CHAIN_CONTEXT pChain, const char* pszHost)
{
    // The chain's own verdict is read as well: not every implementation of
    // the policy turns an unknown root into an error.
    if (pChain == NULL || pChain->cChain == 0 || pChain->rgpChain[0]->cElement == 0)
        return kTlsRefusedChain;
    DWORD dwErrors = pChain->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_NOT_TIME_NESTED;
    if (dwErrors == CERT_TRUST_IS_NOT_TIME_VALID)
        return kTlsRefusedTime;
    if (dwErrors != CERT_TRUST_NO_ERROR)
        return kTlsRefusedChain;
    const CERT_SIMPLE_CHAIN* pSimple = pChain->rgpChain[0];
    for (DWORD i = 0; i < pSimple->cElement; ++i) {
        const char* pszRefusal = CertificateRefusal(pSimple->rgpElement[i]->pCertContext, i + 1 == pSimple->cElement);
        if (pszRefusal != NULL)
            return pszRefusal;
    }
    // An address is left out of the system's policy, which matches it
    // against the names on some systems and not at all on others.
    unsigned char address[4];
    if (TlsHostAddress(pszHost, address)) {
        if (!MeetsSslPolicy(pChain, NULL))
            return kTlsRefusedChain;
        return HasAddressEntry(pSimple->rgpElement[0]->pCertContext, address) ? NULL : kTlsRefusedAddress;
    }
    WCHAR wszHost[256];
    if (MultiByteToWideChar(CP_ACP, 0, pszHost, -1, wszHost, 256) == 0)
        return kTlsRefusedName;
    if (!MeetsSslPolicy(pChain, NULL))
        return kTlsRefusedChain;
    return MeetsSslPolicy(pChain, wszHost) ? NULL : kTlsRefusedName;
}

const char* ProtocolRefusal(DWORD dwProtocol)
{
    unsigned nVersion = 0;
    if ((dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0)
        nVersion = 0x0304;
    else if ((dwProtocol & SP_PROT_TLS1_2_CLIENT) != 0)
        nVersion = 0x0303;
    return nVersion >= kTlsMinimumVersion ? NULL : kTlsRefusedVersion;
}
