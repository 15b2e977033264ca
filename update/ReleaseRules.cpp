#include "update/ReleaseRules.h"

bool AcceptSignedRelease(const SignedRelease& release, const CString& strVersion, const ReleaseRecord& record,
                         long long llNow)
{
    // Without a trustworthy record, any release could be a rollback.
    if (record.state == ReleaseRecord::kDamaged)
        return false;
    if (record.state == ReleaseRecord::kNumber && release.dwNumber < record.dwNumber)
        return false;
    if (release.strFor != "*" && release.strFor != strVersion)
        return false;
    if (release.llExpires != 0 && llNow > release.llExpires)
        return false;
    return static_cast<size_t>(release.arrDigests.GetSize()) == release.arrSizes.size();
}
