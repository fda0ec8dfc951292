// Declared routines: the program's Declare statements name an entry of a
// platform library, which is looked up at the routine's first call. A missing
// library is run-time error 48 and a missing entry 453, raised at that call;
// the next call looks again. VELUNRA_TRACE_CALLS=1 writes each declared
// routine to standard error when it is found.
#pragma once

namespace forms {

// The entry's address, or the run-time failure.
void* FindDeclared(const char* library, const char* entry);

// One declared routine: found at its first successful call, then kept.
template <class Fn>
class Declared {
public:
    constexpr Declared(const char* library, const char* entry) : library_(library), entry_(entry) {}
    Fn* operator()() {
        if (!fn_) fn_ = reinterpret_cast<Fn*>(FindDeclared(library_, entry_));
        return fn_;
    }

private:
    const char* library_;
    const char* entry_;
    Fn* fn_ = nullptr;
};

}  // namespace forms
