#include "platform/tls.h"

#include "platform/posix/tlspolicy.h"
#include "platform/tls/policy.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>

// The records travel through this layer's own send and recv, so the socket
// keeps their rules: no SIGPIPE, the receive time-out as WSAETIMEDOUT.
struct TlsStream {
    SOCKET sock = 0;
    int nLastError = 0;  // the socket error of the last failed transfer
    bool bEndOfStream = false;
    BIO_METHOD* pMethod = nullptr;
    SSL_CTX* pContext = nullptr;
    SSL* pSsl = nullptr;
};

namespace {

TlsStream* StreamOf(BIO* pBio)
{
    return static_cast<TlsStream*>(BIO_get_data(pBio));
}

int SocketWrite(BIO* pBio, const char* pData, int len)
{
    TlsStream* pStream = StreamOf(pBio);
    BIO_clear_retry_flags(pBio);
    int nSent = send(pStream->sock, pData, len, 0);
    if (nSent == SOCKET_ERROR)
        pStream->nLastError = WSAGetLastError();
    return nSent;
}

int SocketRead(BIO* pBio, char* pData, int len)
{
    TlsStream* pStream = StreamOf(pBio);
    BIO_clear_retry_flags(pBio);
    int nReceived = recv(pStream->sock, pData, len, 0);
    if (nReceived == SOCKET_ERROR)
        pStream->nLastError = WSAGetLastError();
    else if (nReceived == 0)
        pStream->bEndOfStream = true;
    return nReceived;
}

long SocketControl(BIO* pBio, int nCommand, long, void*)
{
    switch (nCommand) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return StreamOf(pBio)->bEndOfStream ? 1 : 0;
    default:
        return 0;
    }
}

void Free(TlsStream* pStream)
{
    // SSL_free frees the BIO too; its method must outlive it.
    SSL_free(pStream->pSsl);
    SSL_CTX_free(pStream->pContext);
    BIO_meth_free(pStream->pMethod);
    delete pStream;
    ERR_clear_error();
}

bool Prepare(TlsStream* pStream, const char* pszHost)
{
    pStream->pContext = SSL_CTX_new(TLS_client_method());
    if (pStream->pContext == nullptr)
        return false;
    // A server that closes without close_notify has still ended the stream;
    // every user knows from the stated length whether it got everything.
    SSL_CTX_set_options(pStream->pContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!ApplyTlsPolicy(pStream->pContext))
        return false;
    // The system's trusted roots; OpenSSL lets SSL_CERT_FILE and
    // SSL_CERT_DIR name another bundle, as for every program on the system.
    if (SSL_CTX_set_default_verify_paths(pStream->pContext) != 1)
        return false;

    pStream->pMethod = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tolvane socket");
    if (pStream->pMethod == nullptr)
        return false;
    BIO_meth_set_write(pStream->pMethod, SocketWrite);
    BIO_meth_set_read(pStream->pMethod, SocketRead);
    BIO_meth_set_ctrl(pStream->pMethod, SocketControl);
    BIO* pBio = BIO_new(pStream->pMethod);
    if (pBio == nullptr)
        return false;
    BIO_set_data(pBio, pStream);
    BIO_set_init(pBio, 1);

    pStream->pSsl = SSL_new(pStream->pContext);
    if (pStream->pSsl == nullptr) {
        BIO_free(pBio);
        return false;
    }
    SSL_set_bio(pStream->pSsl, pBio, pBio);

    // An address is checked against the certificate's addresses and is never
    // sent as a server name; a name is both.
    unsigned char address[4];
    if (TlsHostAddress(pszHost, address))
        return X509_VERIFY_PARAM_set1_ip(SSL_get0_param(pStream->pSsl), address, sizeof address) == 1;
    SSL_set_hostflags(pStream->pSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(pStream->pSsl, pszHost) == 1 && SSL_set1_host(pStream->pSsl, pszHost) == 1;
}

// The result of a failed SSL_read or SSL_write in recv's terms.
int TransferFailure(TlsStream* pStream, int nResult)
{
    int nError = SSL_get_error(pStream->pSsl, nResult);
    if (nError == SSL_ERROR_ZERO_RETURN)
        return 0;
    if (nError == SSL_ERROR_SYSCALL && pStream->nLastError == 0 && pStream->bEndOfStream)
        return 0;
    SetLastError(pStream->nLastError != 0 ? static_cast<DWORD>(pStream->nLastError) : WSAECONNABORTED);
    return SOCKET_ERROR;
}

// Why a handshake that was started did not end in a trusted connection.
const char* HandshakeRefusal(TlsStream* pStream)
{
    if (pStream->pSsl == nullptr)
        return kTlsRefusedSetup;
    const char* pszRefusal = TlsPolicyRefusal(pStream->pSsl);
    if (pszRefusal != nullptr)
        return pszRefusal;
    long nResult = SSL_get_verify_result(pStream->pSsl);
    if (nResult == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return kTlsRefusedAddress;
    if (nResult == X509_V_ERR_HOSTNAME_MISMATCH)
        return kTlsRefusedName;
    if (nResult == X509_V_ERR_CERT_HAS_EXPIRED || nResult == X509_V_ERR_CERT_NOT_YET_VALID)
        return kTlsRefusedTime;
    if (nResult != X509_V_OK)
        return kTlsRefusedChain;
    return kTlsRefusedHandshake;
}

}  // namespace

TlsStream* TlsOpen(SOCKET sock, const char* pszHost, const char** ppszRefusal)
{
    if (ppszRefusal != nullptr)
        *ppszRefusal = kTlsRefusedSetup;
    if (sock == 0 || pszHost == nullptr || *pszHost == '\0')
        return nullptr;
    TlsStream* pStream = new TlsStream;
    pStream->sock = sock;
    // SSL_get_error reads this thread's error queue, which must hold only
    // what the call at hand left there.
    ERR_clear_error();
    if (!Prepare(pStream, pszHost) || SSL_connect(pStream->pSsl) != 1 ||
        SSL_get_verify_result(pStream->pSsl) != X509_V_OK) {
        if (ppszRefusal != nullptr)
            *ppszRefusal = HandshakeRefusal(pStream);
        Free(pStream);
        return nullptr;
    }
    if (ppszRefusal != nullptr)
        *ppszRefusal = nullptr;
    return pStream;
}

int TlsSend(TlsStream* pStream, const char* pBuffer, int len)
{
    if (pStream == nullptr || len < 0 || (pBuffer == nullptr && len > 0)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (len == 0)
        return 0;
    pStream->nLastError = 0;
    ERR_clear_error();
    // Without partial writes, SSL_write returns only once every byte is out.
    int nWritten = SSL_write(pStream->pSsl, pBuffer, len);
    if (nWritten > 0)
        return nWritten;
    if (TransferFailure(pStream, nWritten) == 0)
        SetLastError(WSAECONNABORTED);
    return SOCKET_ERROR;
}

int TlsReceive(TlsStream* pStream, char* pBuffer, int len, int flags)
{
    if (pStream == nullptr || len < 0 || (pBuffer == nullptr && len > 0)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (len == 0)
        return 0;
    pStream->nLastError = 0;
    ERR_clear_error();
    int nRead = (flags & MSG_PEEK) != 0 ? SSL_peek(pStream->pSsl, pBuffer, len) : SSL_read(pStream->pSsl, pBuffer, len);
    if (nRead > 0)
        return nRead;
    return TransferFailure(pStream, nRead);
}

void TlsClose(TlsStream* pStream)
{
    if (pStream == nullptr)
        return;
    Free(pStream);
}
