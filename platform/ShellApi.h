// The shell: a file's icon, and opening a document or address with the desktop's default
// program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Gdi.h"

namespace zintaro {

// Section of an executable that holds its icon file (put there by the build).
inline constexpr const char* IconSectionName = ".zintaro.icon";

inline constexpr uint32_t SHGFI_LARGEICON = 0x0, SHGFI_SMALLICON = 0x1, SHGFI_ICON = 0x100;

struct SHFILEINFO {
    HICON hIcon = 0;
    int iIcon = 0;
    uint32_t dwAttributes = 0;
    std::string szDisplayName;
    std::string szTypeName;
};

// With SHGFI_ICON: the icon embedded in the executable Path, as a new handle in Info.hIcon
// that the caller destroys (or gives to a TIcon). Returns non-zero on success; a file without
// an icon gives 0 and no handle. Large and small icons are the same icon file.
uintptr_t SHGetFileInfo(const std::string& Path, uint32_t FileAttributes, SHFILEINFO& Info, uint32_t Flags);

inline constexpr int SW_SHOWNORMAL = 1;
// Values above 32 mean the program was started.
inline constexpr uintptr_t SE_ERR_NOASSOC = 31;

// Opens File (a path or an address) with the desktop's default program; Operation empty or
// "open". Does not wait for the program. Without a runner: xdg-open, started directly with
// File as its one argument (no shell sees it).
uintptr_t ShellExecute(uintptr_t Wnd, const std::string& Operation, const std::string& File,
                       const std::string& Parameters, const std::string& Directory, int ShowCmd);
// Front ends open files their own way; tests record the requests. Answers whether it started.
using TShellExecuteRunner = std::function<bool(const std::string& Operation, const std::string& File)>;
void SetShellExecuteRunner(TShellExecuteRunner Runner);

}  // namespace zintaro
