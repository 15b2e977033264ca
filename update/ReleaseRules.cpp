#include "update/ReleaseRules.h"

#include "platform/toolkit/runlog.h"

bool AcceptsVersion(const SignedRelease& release, const CString& strVersion)
{
    if (release.strFor == "*" || release.strFor == strVersion)
        return true;
    RunLog("refused: the release is for version " + RunLogQuoted(release.strFor, release.strFor.GetLength()) +
           ", not " + strVersion);
    return false;
}

bool AcceptSignedRelease(const SignedRelease& release, const CString& strVersion, const ReleaseRecord& record,
                         long long llNow)
{
    // Without a trustworthy record, any release could be a rollback.
    if (record.state == ReleaseRecord::kDamaged) {
        RunLog("refused: the record of the release installed last is damaged");
        return false;
    }
    if (record.state == ReleaseRecord::kNumber && release.dwNumber < record.dwNumber) {
        RunLog("refused: release " + RunLogNumber(release.dwNumber) + " is older than release " +
               RunLogNumber(record.dwNumber) + ", installed last");
        return false;
    }
    if (!AcceptsVersion(release, strVersion))
        return false;
    if (release.llExpires != 0 && llNow > release.llExpires) {
        RunLog("refused: the release expired at " + RunLogTime(release.llExpires));
        return false;
    }
    if (static_cast<size_t>(release.arrDigests.GetSize()) != release.arrSizes.size()) {
        RunLog("refused: the release lists a different number of digests and sizes");
        return false;
    }
    return true;
}
