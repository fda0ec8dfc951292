// The layer's libraries and kernel32's calls that find their entries.
//
// Provides: LoadLibraryA, which finds a library of the layer by its name
// (letter case ignored, no ".dll" added: "gdi32", "password.cpl") and gives 0
// when there is none; GetProcAddress, which finds an entry of a found library
// by its exact name and gives nullptr when there is none; ExportRegistrar, by
// which each library of the layer enters its functions once.
//
// For tests, the environment variable VELUNRA_MISSING_ENTRIES (read at every
// call) takes a comma-separated list of "library" or "library!entry" items
// that then cannot be found.
//
// Left out: loading files, ordinals, FreeLibrary and reference counts, and
// GetLastError: a failure is the 0 or nullptr result alone. What a missing
// library or entry means to a caller is the caller's business.
#pragma once

#include <initializer_list>

#include "win32/windef.h"

HMODULE LoadLibraryA(const char* fileName);
void* GetProcAddress(HMODULE module, const char* procName);

namespace win32 {

struct Export {
    const char* name;
    void* address;
};

// Each library of the layer registers its entries once, from a static object
// in its own source file.
struct ExportRegistrar {
    ExportRegistrar(const char* library, std::initializer_list<Export> entries);
};

}  // namespace win32
