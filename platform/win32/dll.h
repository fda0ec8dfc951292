// Declared routines: the program's Declare statements look an entry up by
// name in its library at the first call, and a missing library or entry is a
// run-time failure of that call (48 or 453).
//
// The layer's libraries are tables of its own functions. For tests, the
// environment variable VELUNRA_MISSING_ENTRIES takes a comma-separated list of
// "library" or "library!entry" items that then cannot be found, and VELUNRA_TRACE_CALLS=1
// writes each declared routine to standard error at its first call.
#pragma once

#include <initializer_list>
#include <string_view>

namespace win32 {

// Throws forms::RuntimeError 48 when the library is unknown (or made missing),
// 453 when the entry is.
void* LookupEntry(std::string_view library, std::string_view entry);

// One declared routine: found at its first successful call, then kept.
template <class Fn>
class Declared {
public:
    constexpr Declared(const char* library, const char* entry) : library_(library), entry_(entry) {}
    Fn* operator()() {
        if (!fn_) fn_ = reinterpret_cast<Fn*>(LookupEntry(library_, entry_));
        return fn_;
    }

private:
    const char* library_;
    const char* entry_;
    Fn* fn_ = nullptr;
};

}  // namespace win32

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
