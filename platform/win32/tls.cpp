#include "platform/tls.h"

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <string.h>

#include "platform/toolkit/runlog.h"

namespace {

// Room for the handshake's largest flight (certificate chains) and for a
// whole record while it is decrypted.
const int kIncomingSize = 0x10000 + 0x1000;

const DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

}  // namespace

struct TlsStream {
    SOCKET sock;
    char szHost[256];  // the name the certificate must carry
    CredHandle credentials;
    CtxtHandle context;
    bool bCredentials;
    bool bContext;
    bool bClosed;  // the server ended the stream
    SecPkgContext_StreamSizes sizes;
    char* pIncoming;  // records received, not yet decrypted
    int nIncoming;
    char* pPlain;  // decrypted bytes from nPlainStart to nPlainEnd, not yet returned
    int nPlainStart;
    int nPlainEnd;
    char* pOutgoing;  // one record being encrypted
};

namespace {

void Free(TlsStream* pStream)
{
    if (pStream->bContext)
        DeleteSecurityContext(&pStream->context);
    if (pStream->bCredentials)
        FreeCredentialsHandle(&pStream->credentials);
    delete[] pStream->pIncoming;
    delete[] pStream->pPlain;
    delete[] pStream->pOutgoing;
    delete pStream;
}

bool SendAll(SOCKET sock, const char* pData, int len)
{
    return send(sock, pData, len, 0) == len;
}

// Sends and frees a token the security package allocated.
bool SendToken(TlsStream* pStream, SecBuffer& token)
{
    bool bSent = true;
    if (token.pvBuffer != NULL) {
        if (token.cbBuffer > 0)
            bSent = SendAll(pStream->sock, static_cast<const char*>(token.pvBuffer), static_cast<int>(token.cbBuffer));
        FreeContextBuffer(token.pvBuffer);
        token.pvBuffer = NULL;
    }
    return bSent;
}

// Appends what the server sends next to the incoming records.
bool ReceiveMore(TlsStream* pStream)
{
    if (pStream->nIncoming >= kIncomingSize)
        return false;
    int nReceived = recv(pStream->sock, pStream->pIncoming + pStream->nIncoming, kIncomingSize - pStream->nIncoming, 0);
    if (nReceived == 0)
        pStream->bClosed = true;
    if (nReceived <= 0)
        return false;
    pStream->nIncoming += nReceived;
    return true;
}

// Keeps only the bytes that the package did not consume.
void KeepExtra(TlsStream* pStream, const SecBuffer& extra)
{
    if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0) {
        int nExtra = static_cast<int>(extra.cbBuffer);
        memmove(pStream->pIncoming, pStream->pIncoming + pStream->nIncoming - nExtra, static_cast<size_t>(nExtra));
        pStream->nIncoming = nExtra;
    } else {
        pStream->nIncoming = 0;
    }
}

// Drives the handshake to its end: the first one, or one that the server
// starts later (TLS 1.3 delivers its tickets and key updates that way).
bool Handshake(TlsStream* pStream, bool bFirst)
{
    char* pszHost = pStream->szHost;
    SecBuffer outToken = {0, SECBUFFER_TOKEN, NULL};
    SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, &outToken};
    ULONG ulAttributes = 0;
    if (bFirst) {
        SECURITY_STATUS status =
            InitializeSecurityContextA(&pStream->credentials, NULL, pszHost, kContextFlags, 0, 0,
                                       NULL, 0, &pStream->context, &outDesc, &ulAttributes, NULL);
        pStream->bContext = status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK;
        if (!SendToken(pStream, outToken) || status != SEC_I_CONTINUE_NEEDED)
            return false;
    }
    // A later handshake starts with what is left over from the record that
    // announced it, even nothing.
    bool bReceive = bFirst && pStream->nIncoming == 0;
    for (;;) {
        if (bReceive && !ReceiveMore(pStream))
            return false;
        SecBuffer inBuffers[2] = {{static_cast<ULONG>(pStream->nIncoming), SECBUFFER_TOKEN, pStream->pIncoming},
                                  {0, SECBUFFER_EMPTY, NULL}};
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, inBuffers};
        outToken.cbBuffer = 0;
        outToken.BufferType = SECBUFFER_TOKEN;
        outToken.pvBuffer = NULL;
        SECURITY_STATUS status =
            InitializeSecurityContextA(&pStream->credentials, &pStream->context, pszHost,
                                       kContextFlags, 0, 0, &inDesc, 0, NULL, &outDesc, &ulAttributes, NULL);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            SendToken(pStream, outToken);
            bReceive = true;
            continue;
        }
        // A token goes out even with a failure: it is the alert that tells
        // the server why.
        bool bSent = SendToken(pStream, outToken);
        if (FAILED(status) || !bSent)
            return false;
        KeepExtra(pStream, inBuffers[1]);
        if (status == SEC_E_OK)
            return true;
        // SEC_I_INCOMPLETE_CREDENTIALS: the server asks for a client
        // certificate; the handshake goes on without one.
        if (status != SEC_I_CONTINUE_NEEDED && status != SEC_I_INCOMPLETE_CREDENTIALS)
            return false;
        bReceive = pStream->nIncoming == 0;
    }
}

// The server's certificate must chain to a root the system trusts, be valid
// now, be meant for servers and name the host.
// Why the chain or the policy refused the server's certificate, in words.
CString CertificateFault(DWORD dwTrustErrors, DWORD dwPolicyError)
{
    if (dwTrustErrors & CERT_TRUST_IS_NOT_TIME_VALID)
        return "expired or not yet valid";
    if (dwTrustErrors & CERT_TRUST_IS_REVOKED)
        return "revoked";
    if (dwTrustErrors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        return "it does not chain to a trusted root";
    if (dwPolicyError == static_cast<DWORD>(CERT_E_CN_NO_MATCH))
        return "it names another host";
    return "trust status " + RunLogNumber(dwTrustErrors) + ", policy error " + RunLogNumber(dwPolicyError);
}

bool CertificateIsTrusted(TlsStream* pStream)
{
    const char* pszHost = pStream->szHost;
    WCHAR wszHost[256];
    if (MultiByteToWideChar(CP_ACP, 0, pszHost, -1, wszHost, 256) == 0)
        return false;
    PCCERT_CONTEXT pCertificate = NULL;
    if (QueryContextAttributesA(&pStream->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &pCertificate) != SEC_E_OK ||
        pCertificate == NULL)
        return false;

    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH), const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                      const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
    CERT_CHAIN_PARA chainPara;
    memset(&chainPara, 0, sizeof chainPara);
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = sizeof usages / sizeof usages[0];
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT pChain = NULL;
    bool bTrusted = false;
    if (CertGetCertificateChain(NULL, pCertificate, NULL, pCertificate->hCertStore, &chainPara, 0, NULL, &pChain)) {
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA sslPara;
        memset(&sslPara, 0, sizeof sslPara);
        sslPara.cbSize = sizeof sslPara;
        sslPara.dwAuthType = AUTHTYPE_SERVER;
        sslPara.pwszServerName = wszHost;
        CERT_CHAIN_POLICY_PARA policyPara;
        memset(&policyPara, 0, sizeof policyPara);
        policyPara.cbSize = sizeof policyPara;
        policyPara.pvExtraPolicyPara = &sslPara;
        CERT_CHAIN_POLICY_STATUS policyStatus;
        memset(&policyStatus, 0, sizeof policyStatus);
        policyStatus.cbSize = sizeof policyStatus;
        // The chain's own verdict is read as well: not every implementation
        // of the policy turns an unknown root into an error.
        bTrusted = (pChain->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_NOT_TIME_NESTED) == CERT_TRUST_NO_ERROR &&
                   CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, pChain, &policyPara, &policyStatus) &&
                   policyStatus.dwError == 0;
        if (!bTrusted)
            RunLog(CString("TLS with ") + pszHost + " failed: certificate refused, " +
                   CertificateFault(pChain->TrustStatus.dwErrorStatus, policyStatus.dwError));
        CertFreeCertificateChain(pChain);
    }
    CertFreeCertificateContext(pCertificate);
    return bTrusted;
}

// Decrypts the next records until there are plain bytes: their count, 0 when
// the server has ended the stream, or SOCKET_ERROR.
int DecryptMore(TlsStream* pStream)
{
    pStream->nPlainStart = 0;
    pStream->nPlainEnd = 0;
    for (;;) {
        if (pStream->nIncoming > 0) {
            SecBuffer buffers[4] = {{static_cast<ULONG>(pStream->nIncoming), SECBUFFER_DATA, pStream->pIncoming},
                                    {0, SECBUFFER_EMPTY, NULL},
                                    {0, SECBUFFER_EMPTY, NULL},
                                    {0, SECBUFFER_EMPTY, NULL}};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
            SECURITY_STATUS status = DecryptMessage(&pStream->context, &desc, 0, NULL);
            if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
                // The data lies inside the incoming bytes: it is taken out
                // before the undecrypted rest moves to the front.
                SecBuffer extra = {0, SECBUFFER_EMPTY, NULL};
                for (int i = 1; i < 4; ++i) {
                    if (buffers[i].BufferType == SECBUFFER_DATA && buffers[i].cbBuffer > 0 &&
                        buffers[i].cbBuffer <= pStream->sizes.cbMaximumMessage) {
                        memcpy(pStream->pPlain, buffers[i].pvBuffer, buffers[i].cbBuffer);
                        pStream->nPlainEnd = static_cast<int>(buffers[i].cbBuffer);
                    } else if (buffers[i].BufferType == SECBUFFER_EXTRA) {
                        extra = buffers[i];
                    }
                }
                KeepExtra(pStream, extra);
                if (status == SEC_I_CONTEXT_EXPIRED) {
                    pStream->bClosed = true;
                    return pStream->nPlainEnd;
                }
                if (status == SEC_I_RENEGOTIATE && !Handshake(pStream, false)) {
                    SetLastError(WSAECONNABORTED);
                    return SOCKET_ERROR;
                }
                if (pStream->nPlainEnd > 0)
                    return pStream->nPlainEnd;
                continue;
            }
            if (status != SEC_E_INCOMPLETE_MESSAGE) {
                SetLastError(WSAECONNABORTED);
                return SOCKET_ERROR;
            }
        }
        if (pStream->nIncoming >= kIncomingSize) {
            SetLastError(WSAECONNABORTED);
            return SOCKET_ERROR;
        }
        int nReceived =
            recv(pStream->sock, pStream->pIncoming + pStream->nIncoming, kIncomingSize - pStream->nIncoming, 0);
        if (nReceived == 0) {
            pStream->bClosed = true;
            return 0;
        }
        // recv has set the error, the receive time-out's among them.
        if (nReceived == SOCKET_ERROR)
            return SOCKET_ERROR;
        pStream->nIncoming += nReceived;
    }
}

}  // namespace

TlsStream* TlsOpen(SOCKET sock, const char* pszHost)
{
    if (sock == 0 || sock == INVALID_SOCKET || pszHost == NULL || *pszHost == '\0' || strlen(pszHost) >= 256)
        return NULL;
    TlsStream* pStream = new TlsStream;
    memset(pStream, 0, sizeof *pStream);
    pStream->sock = sock;
    strcpy(pStream->szHost, pszHost);
    pStream->pIncoming = new char[kIncomingSize];

    SCHANNEL_CRED schannelCred;
    memset(&schannelCred, 0, sizeof schannelCred);
    schannelCred.dwVersion = SCHANNEL_CRED_VERSION;
    // The chain and the name are checked below, the same way on every
    // Windows version; the protocols are the system's own choice.
    schannelCred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    pStream->bCredentials =
        AcquireCredentialsHandleA(NULL, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, NULL, &schannelCred,
                                  NULL, NULL, &pStream->credentials, &expiry) == SEC_E_OK;
    if (!pStream->bCredentials || !Handshake(pStream, true) || !CertificateIsTrusted(pStream) ||
        QueryContextAttributesA(&pStream->context, SECPKG_ATTR_STREAM_SIZES, &pStream->sizes) != SEC_E_OK ||
        pStream->sizes.cbMaximumMessage == 0 ||
        pStream->sizes.cbHeader + pStream->sizes.cbMaximumMessage + pStream->sizes.cbTrailer >
            static_cast<ULONG>(kIncomingSize)) {
        Free(pStream);
        return NULL;
    }
    pStream->pPlain = new char[pStream->sizes.cbMaximumMessage];
    pStream->pOutgoing = new char[pStream->sizes.cbHeader + pStream->sizes.cbMaximumMessage + pStream->sizes.cbTrailer];
    return pStream;
}

int TlsSend(TlsStream* pStream, const char* pBuffer, int len)
{
    if (pStream == NULL || len < 0 || (pBuffer == NULL && len > 0)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    const ULONG cbHeader = pStream->sizes.cbHeader;
    int nSent = 0;
    while (nSent < len) {
        ULONG cbChunk = static_cast<ULONG>(len - nSent);
        if (cbChunk > pStream->sizes.cbMaximumMessage)
            cbChunk = pStream->sizes.cbMaximumMessage;
        char* pRecord = pStream->pOutgoing;
        memcpy(pRecord + cbHeader, pBuffer + nSent, cbChunk);
        SecBuffer buffers[4] = {{cbHeader, SECBUFFER_STREAM_HEADER, pRecord},
                                {cbChunk, SECBUFFER_DATA, pRecord + cbHeader},
                                {pStream->sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, pRecord + cbHeader + cbChunk},
                                {0, SECBUFFER_EMPTY, NULL}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
        if (EncryptMessage(&pStream->context, 0, &desc, 0) != SEC_E_OK) {
            SetLastError(WSAECONNABORTED);
            return SOCKET_ERROR;
        }
        int nRecord = static_cast<int>(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        if (!SendAll(pStream->sock, pRecord, nRecord))
            return SOCKET_ERROR;
        nSent += static_cast<int>(cbChunk);
    }
    return len;
}

int TlsReceive(TlsStream* pStream, char* pBuffer, int len, int flags)
{
    if (pStream == NULL || len < 0 || (pBuffer == NULL && len > 0)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (len == 0)
        return 0;
    if (pStream->nPlainStart == pStream->nPlainEnd) {
        if (pStream->bClosed)
            return 0;
        int nDecrypted = DecryptMore(pStream);
        if (nDecrypted <= 0)
            return nDecrypted;
    }
    int nCount = pStream->nPlainEnd - pStream->nPlainStart;
    if (nCount > len)
        nCount = len;
    memcpy(pBuffer, pStream->pPlain + pStream->nPlainStart, static_cast<size_t>(nCount));
    if ((flags & MSG_PEEK) == 0)
        pStream->nPlainStart += nCount;
    return nCount;
}

void TlsClose(TlsStream* pStream)
{
    if (pStream != NULL)
        Free(pStream);
}
