/*
 * Keeps one process-wide table of library names and their function addresses and answers lookups
 * from it, without loading anything. Registrars fill the table; LoadLibraryA then turns a name
 * into a handle, and GetProcAddress turns that handle and an entry name into an address. Modules
 * are only ever appended, so a handle stays valid. The table has no lock.
 */
#include "win32/dll.h"

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Module {
    std::string name;  // lower case
    std::map<std::string, void*, std::less<>> entries;
};

// Module handles are 1-based positions in this list.
std::vector<Module>& Modules() {
    // Built on first use, so registrars in different source files may run in any order.
    static std::vector<Module> modules;
    return modules;
}

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// The pointer holds only until the next module is added, which may move the vector's elements.
Module* Named(const std::string& lowerName) {
    for (Module& m : Modules())
        if (m.name == lowerName) return &m;
    return nullptr;
}

// True when the test switch names this library, or this library's entry.
bool MadeMissing(const std::string& lowerLibrary, std::string_view entry) {
    const char* env = std::getenv("VELUNRA_MISSING_ENTRIES");
    if (!env) return false;
    std::string_view list(env);
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        size_t bang = item.find('!');
        // The library part ignores letter case, while the entry part must match exactly. A bare
        // library item hides all its entries too.
        if (Lower(item.substr(0, bang)) != lowerLibrary) continue;
        if (bang == std::string_view::npos) return true;
        if (!entry.empty() && item.substr(bang + 1) == entry) return true;
    }
    return false;
}

}  // namespace

win32::ExportRegistrar::ExportRegistrar(const char* library, std::initializer_list<Export> entries) {
    const std::string name = Lower(library);
    Module* m = Named(name);
    if (!m) m = &Modules().emplace_back(Module{name, {}});
    for (const Export& e : entries) m->entries[e.name] = e.address;
}

HMODULE LoadLibraryA(const char* fileName) {
    if (!fileName) return 0;
    const std::string name = Lower(fileName);
    const Module* m = Named(name);
    if (!m || MadeMissing(name, {})) return 0;
    // Counting from 1 keeps 0 free to mean failure.
    return static_cast<HMODULE>(m - Modules().data() + 1);
}

void* GetProcAddress(HMODULE module, const char* procName) {
    auto& modules = Modules();
    if (module == 0 || module > modules.size() || !procName || !*procName) return nullptr;
    const Module& m = modules[module - 1];
    auto e = m.entries.find(std::string_view(procName));
    if (e == m.entries.end() || MadeMissing(m.name, procName)) return nullptr;
    return e->second;
}
