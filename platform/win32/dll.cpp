#include "win32/dll.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "forms/runtime.h"

namespace win32 {
namespace {

using Library = std::map<std::string, void*, std::less<>>;

std::map<std::string, Library, std::less<>>& Registry() {
    static std::map<std::string, Library, std::less<>> libs;
    return libs;
}

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// True when the test switch names this library, or this library's entry.
bool MadeMissing(std::string_view library, std::string_view entry) {
    const char* env = std::getenv("VELUNRA_MISSING_ENTRIES");
    if (!env) return false;
    std::string_view list(env);
    const std::string lib = Lower(library);
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        size_t bang = item.find('!');
        if (Lower(item.substr(0, bang)) != lib) continue;
        if (bang == std::string_view::npos) return true;
        if (entry.empty()) continue;
        if (item.substr(bang + 1) == entry) return true;
    }
    return false;
}

}  // namespace

ExportRegistrar::ExportRegistrar(const char* library, std::initializer_list<Export> entries) {
    Library& lib = Registry()[Lower(library)];
    for (const Export& e : entries) lib[e.name] = e.address;
}

void* LookupEntry(std::string_view library, std::string_view entry) {
    auto lib = Registry().find(Lower(library));
    if (lib == Registry().end() || MadeMissing(library, {}))
        throw forms::RuntimeError(forms::errDllNotFound,
                                  "File not found: " + std::string(library));
    auto e = lib->second.find(entry);
    if (e == lib->second.end() || MadeMissing(library, entry))
        throw forms::RuntimeError(forms::errEntryNotFound,
                                  "Can't find DLL entry point " + std::string(entry) + " in " +
                                      std::string(library));
    // VELUNRA_TRACE_CALLS=1 names each declared routine at its first call.
    if (const char* t = std::getenv("VELUNRA_TRACE_CALLS"); t && *t == '1')
        std::fprintf(stderr, "velunra: declared routine %s!%s\n", lib->first.c_str(), std::string(entry).c_str());
    return e->second;
}

}  // namespace win32
