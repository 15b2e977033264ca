// Signed releases. A build made with a release public key accepts only a
// manifest in the signed form
//
//   version|names|digests|sizes|release|for|expires|signature
//
//   version, names  as in every manifest (the updater without a key reads
//                   only these two and ignores the rest)
//   digests         the SHA-256 of the file served under the listed name at
//                   the same position, 64 lowercase hex digits, each followed
//                   by ","
//   sizes           that file's length in bytes, decimal, each followed by ","
//   release         the release number, decimal, 1 to 999999999; every
//                   release has a higher one than those before it
//   for             the version text whose check this manifest answers, or
//                   "*" for any version
//   expires         the time after which the manifest is refused, in seconds
//                   since 1970-01-01 UTC, decimal; empty: never
//   signature       the DER-encoded ECDSA P-256/SHA-256 signature, in
//                   lowercase hex, over the bytes of the reply from its start
//                   up to and including the "|" before it
//
// Only line ends (CR and LF) may follow the signature. What the signature
// vouches for is then held to the release rules (update/ReleaseRules.h).
//
// An unsigned release carries the same elements with an empty signature.
// They are no proof of who made it, only of integrity: a build without a key
// that finds them holds the answer to its version and each file to its size
// and digest, so that a cache's stale or mixed copy is never installed. It
// reads only the elements it knows, so more may follow them; an answer with
// only the version and the list is taken as it is.
//
// Such a build believes the up-to-date answer only in its signed form
//
//   done|release|for|expires|signature
//
// with the elements of the same names as above, "for" being the one version
// that is up to date (never "*"). Every updater takes a reply that begins
// with "done" as up to date, so one without a key reads this form as before.
#pragma once

#include "platform/crypto.h"
#include "platform/toolkit/toolkit.h"
#include "update/ListedFiles.h"
#include "update/ValueArray.h"

// What a signed manifest carries beside its version and list.
struct SignedRelease {
    // False in a build without a release key.
    bool bSigned = false;
    // True when the digests and sizes below hold: signed, or found in an
    // unsigned answer. False: nothing was checked, and the rest is empty.
    bool bChecked = false;
    // The digest and the size of every listed piece but the last, at the
    // piece's own position in the file list (ListedFile::nPosition).
    CStringArray arrDigests;
    CValueArray<LONG> arrSizes;
    DWORD dwNumber = 0;
    CString strFor;
    // 0: never.
    long long llExpires = 0;

    // The length the reply for the listed piece at nPosition must announce,
    // or -1 when none is known.
    LONG ExpectedSize(int nPosition) const;
};

// Checks the signed form with the key. On success release holds what the
// signature covers; on failure it is empty.
bool VerifySignedManifest(const CString& strReply, const unsigned char publicKey[kP256PublicKeySize],
                          SignedRelease& release);

// The unsigned form's integrity elements, where the answer has them: its
// sizes must be numbers and it must answer strVersion (or "*"); its digests
// are held to the staged files. An answer without them is accepted with
// release empty.
bool ReadUnsignedManifest(const CString& strReply, const CString& strVersion, SignedRelease& release);

// True when the file's SHA-256 is strDigest, in lowercase hex.
bool HasDigest(const CString& strPath, const CString& strDigest);

// True when every file's staging file has the digest at the file's position
// in the file list. Stops at the first mismatch.
bool VerifyStagedFiles(const ListedFiles& files, const CStringArray& arrDigests);
// The same for one file.
bool VerifyStagedFile(const ListedFile& file, const CStringArray& arrDigests);

// After a download that joined parts: true when the answer listed no
// digests, or the staging file has its listed digest.
bool CheckJoinedFile(const ListedFile& file, const SignedRelease& release);

// The checks with the key this updater was built with, before any download:
// the signature, then the release rules for the version text that asked,
// the record in the installation directory and the system clock. Without a built-in key
// they check only what an unsigned answer carries (ReadUnsignedManifest).
// True in a build made with a release key.
bool IsSignedBuild();

bool CheckManifestAuthenticity(const CString& strReply, const CString& strVersion, const CString& strDirectory,
                               SignedRelease& release);
bool CheckStagedFiles(const ListedFiles& files, const SignedRelease& release);

// Checks the signed up-to-date form with the key. On success release holds
// its number, version and expiry (and no files); on failure it is empty.
bool VerifySignedUpToDate(const CString& strReply, const unsigned char publicKey[kP256PublicKeySize],
                          SignedRelease& release);

// The same checks for an up-to-date answer (IsUpToDateReply), which
// otherwise anyone who answers the check could give to hold the
// installation at its version: true when it is signed with the built-in key
// and passes the release rules, and always in a build without a key.
bool CheckUpToDateAuthenticity(const CString& strReply, const CString& strVersion, const CString& strDirectory);
