#include "platform/posix/tlspolicy.h"

#include "platform/tls/policy.h"

#include <openssl/x509.h>

namespace {

// Where a connection keeps the refusal text of its chain check.
int RefusalIndex()
{
    static const int nIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return nIndex;
}

const char* CertificateRefusal(X509* pCertificate, bool bRoot)
{
    const ASN1_OBJECT* pKeyAlgorithm = nullptr;
    X509_PUBKEY* pKey = X509_get_X509_PUBKEY(pCertificate);
    EVP_PKEY* pPublicKey = X509_get0_pubkey(pCertificate);
    char szOid[80];
    if (pKey == nullptr || pPublicKey == nullptr ||
        X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&pKeyAlgorithm), nullptr, nullptr, nullptr, pKey) != 1 ||
        OBJ_obj2txt(szOid, sizeof szOid, pKeyAlgorithm, 1) <= 0)
        return TlsKeyRefusal(nullptr, 0);
    const char* pszRefusal = TlsKeyRefusal(szOid, static_cast<unsigned>(EVP_PKEY_get_bits(pPublicKey)));
    if (pszRefusal != nullptr || bRoot)
        return pszRefusal;
    const X509_ALGOR* pSignature = nullptr;
    X509_get0_signature(nullptr, &pSignature, pCertificate);
    const ASN1_OBJECT* pSignatureAlgorithm = nullptr;
    if (pSignature != nullptr)
        X509_ALGOR_get0(&pSignatureAlgorithm, nullptr, nullptr, pSignature);
    if (pSignatureAlgorithm == nullptr || OBJ_obj2txt(szOid, sizeof szOid, pSignatureAlgorithm, 1) <= 0)
        return TlsSignatureRefusal(nullptr);
    return TlsSignatureRefusal(szOid);
}

// Called for each certificate once OpenSSL has verified it, from the root
// down, and for each fault it found; the top of a verified chain is the
// trusted root. OpenSSL's own security level may already refuse a weak key
// or digest: the policy's reason is given then too.
int VerifyPolicy(int nVerified, X509_STORE_CTX* pStore)
{
    X509* pCertificate = X509_STORE_CTX_get_current_cert(pStore);
    STACK_OF(X509)* pChain = X509_STORE_CTX_get0_chain(pStore);
    if (pCertificate == nullptr || pChain == nullptr)
        return 0;
    bool bRoot = X509_STORE_CTX_get_error_depth(pStore) == sk_X509_num(pChain) - 1;
    const char* pszRefusal = CertificateRefusal(pCertificate, bRoot);
    if (pszRefusal == nullptr)
        return nVerified;
    SSL* pSsl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(pStore, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (pSsl != nullptr)
        SSL_set_ex_data(pSsl, RefusalIndex(), const_cast<char*>(pszRefusal));
    if (nVerified == 1)
        X509_STORE_CTX_set_error(pStore, X509_V_ERR_CERT_REJECTED);
    return 0;
}

}  // namespace

bool ApplyTlsPolicy(SSL_CTX* pContext)
{
    if (RefusalIndex() < 0 || SSL_CTX_set_min_proto_version(pContext, static_cast<int>(kTlsMinimumVersion)) != 1)
        return false;
    SSL_CTX_set_verify(pContext, SSL_VERIFY_PEER, VerifyPolicy);
    return true;
}

const char* TlsPolicyRefusal(const SSL* pSsl)
{
    return static_cast<const char*>(SSL_get_ex_data(pSsl, RefusalIndex()));
}
