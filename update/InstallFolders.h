// The folders that listed files are installed in, relative to the
// installation folder: the folder itself and its two sub-folders, Bin\ and
// Plus\ (kInstallFolders, kBinFolder, kPlusFolder), from the table of name
// rules that the release tool reads too.
#pragma once

#include "update/NameRules.h"
