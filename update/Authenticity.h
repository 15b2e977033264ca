// Signed releases. A build made with a release public key accepts only a
// manifest in the signed form
//
//   version|name,name,...,|digest,digest,...,|signature
//
// where every digest is the SHA-256 of the file served under the listed name
// at the same position (64 lowercase hex digits), and the signature is the
// DER-encoded ECDSA P-256/SHA-256 signature, in lowercase hex, over the bytes
// of the reply from its start up to and including the third "|". Only line
// ends (CR and LF) may follow the signature. The updater without a key
// ignores the third and later elements, so signed releases serve both.
#pragma once

#include "platform/crypto.h"
#include "platform/toolkit/toolkit.h"
#include "update/ListedFiles.h"

// Checks the signed form with the key. On success arrDigests holds the
// expected digest of every listed piece but the last, at the piece's own
// position in the file list (ListedFile::nPosition); on failure it is empty.
bool VerifySignedManifest(const CString& strReply, const unsigned char publicKey[kP256PublicKeySize],
                          CStringArray& arrDigests);

// True when every file's staging file has the digest at the file's position
// in the file list. Stops at the first mismatch.
bool VerifyStagedFiles(const ListedFiles& files, const CStringArray& arrDigests);

// The same checks with the key this updater was built with. Without a
// built-in key they accept everything and leave arrDigests empty, so the
// updater behaves as if they were not there.
bool CheckManifestAuthenticity(const CString& strReply, CStringArray& arrDigests);
bool CheckStagedFiles(const ListedFiles& files, const CStringArray& arrDigests);
