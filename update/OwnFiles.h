// The names of the updater's own files in the installation directory: its
// executable, journal and release record, and the staging and backup
// endings. No file of a release may carry one of them: the release tool
// refuses such names, and the updater fails an update that lists one
// (compared without regard to letter case, as Windows does). The names live
// in the table that the tool reads too.
#pragma once

#include "update/NameRules.h"
