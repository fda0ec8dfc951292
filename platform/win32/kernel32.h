// The kernel32 subset: the system directory.
//
// Provides: GetSystemDirectoryA with its published contract: the length of
// the path without its NUL when it fits the buffer, the size the buffer needs
// (NUL included) when it does not (nothing useful is written then), 0 when
// there is no system directory.
//
// The system directory is a per-user folder, $VELUNRA_SYSTEM_DIR if set (it
// must be an absolute path), else $XDG_DATA_HOME/velunra/system (default
// ~/.local/share/velunra/system); it is made with mode 0700 when missing.
//
// Left out: everything else of kernel32.
#pragma once

#include "win32/windef.h"

UINT GetSystemDirectoryA(char* lpBuffer, UINT uSize);
