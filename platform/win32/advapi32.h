// The registry subset of advapi32: read-only, HKEY_CURRENT_USER only.
//
// Provides: the predefined root keys, RegOpenKeyExA, RegQueryValueExA and
// RegCloseKey with their published results (0 for success, else an error
// code; a too-small buffer gives ERROR_MORE_DATA and the needed size; the
// size of a REG_SZ value counts its terminating NUL). Key and value names
// compare without regard to letter case.
//
// The content of HKEY_CURRENT_USER is a REGEDIT4 text file,
// $VELUNRA_REGISTRY_FILE if set, else $XDG_CONFIG_HOME/velunra/registry.reg
// (default ~/.config/velunra/registry.reg):
//
//   REGEDIT4
//   ; a comment
//   [HKEY_CURRENT_USER\Control Panel\Desktop]
//   "ScreenSaveUsePassword"="1"          text, with \\ and \" escapes
//   "Count"=dword:0000001f               32-bit number
//   "Blob"=hex:01,02,03                  bytes; hex(N): gives type N
//   @="default value"
//
// The file is read again at every RegOpenKeyExA, so edits show at the next
// open. A missing or malformed file reads as no keys (a malformed one is
// reported once on standard error). Other root keys exist but are empty.
//
// Left out: writing, enumeration, security, notifications, remote registries.
#pragma once

#include "win32/windef.h"

// Root keys and opened keys. Opened keys are small positive numbers.
using HKEY = uint32_t;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Results.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_MORE_DATA = 234;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Access rights. Only reading is possible; asking for more is refused.
constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_NOTIFY = 0x0010;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WOW64_64KEY = 0x0100;
constexpr DWORD KEY_WOW64_32KEY = 0x0200;

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, DWORD samDesired, HKEY* phkResult);
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
LONG RegCloseKey(HKEY hKey);

namespace win32 {
// How many times the three registry calls have been made in this process
// (tests use it to show that a path makes no registry call).
unsigned long RegistryCallCount();
}  // namespace win32
