// What a signed release must be, beyond carrying a valid signature, to be
// installed here now. All of it is decided in one place, before any
// download:
//   - its number is not lower than that of the release installed last (no
//     record: any number); a damaged record accepts none;
//   - it answers the version text that asked, or any version ("*");
//   - it has not expired by the clock;
//   - every processed name has a signed size.
#pragma once

#include "update/Authenticity.h"
#include "update/ReleaseRecord.h"

// True when the release answers strVersion or any version ("*"); logs the
// refusal otherwise. Unsigned answers are held to this rule too.
bool AcceptsVersion(const SignedRelease& release, const CString& strVersion);

// llNow in seconds since 1970-01-01 UTC.
bool AcceptSignedRelease(const SignedRelease& release, const CString& strVersion, const ReleaseRecord& record,
                         long long llNow);
