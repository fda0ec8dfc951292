/*
 * Loads the named library, looks the entry up in it and hands back its bare address, turning
 * either failure into a RuntimeError whose text names what was missing.
 */
#include "forms/declare.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "forms/runtime.h"
#include "win32/dll.h"

namespace forms {

void* FindDeclared(const char* library, const char* entry) {
    const HMODULE module = LoadLibraryA(library);
    if (!module) throw RuntimeError(errDllNotFound, "File not found: " + std::string(library));
    void* address = GetProcAddress(module, entry);
    if (!address)
        throw RuntimeError(errEntryNotFound,
                           "Can't find DLL entry point " + std::string(entry) + " in " + std::string(library));
    // Reached only after both lookups succeed; just the first character counts, so "10" switches
    // the trace on too.
    if (const char* t = std::getenv("VELUNRA_TRACE_CALLS"); t && *t == '1')
        std::fprintf(stderr, "velunra: declared routine %s!%s\n", library, entry);
    return address;
}

}  // namespace forms
