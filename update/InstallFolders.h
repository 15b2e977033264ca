// The folders that listed files are installed in, relative to the
// installation folder: the folder itself and two sub-folders.
#pragma once

inline constexpr char kBinFolder[] = "Bin\\";
inline constexpr char kPlusFolder[] = "Plus\\";
inline constexpr const char* kInstallFolders[] = {"", kBinFolder, kPlusFolder};
