// Declared routines: the layer's libraries find or miss an entry, and the run
// time turns a miss into its failure at the call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "forms/declare.h"
#include "support/error_of.h"
#include "win32/dll.h"
#include "win32/gdi32.h"

namespace {

// VELUNRA_MISSING_ENTRIES for the life of the object.
struct Missing {
    // The last argument replaces a list that is already set. The destructor clears the variable
    // and does not restore it, so two objects must not overlap: the end of one would end the
    // hiding for both.
    explicit Missing(const char* list) { setenv("VELUNRA_MISSING_ENTRIES", list, 1); }
    ~Missing() { unsetenv("VELUNRA_MISSING_ENTRIES"); }
};

// A library that is not found gives handle 0, and the lookup then gives null, so null does not
// tell which of the two was missing.
void* Entry(const char* library, const char* entry) { return GetProcAddress(LoadLibraryA(library), entry); }

}  // namespace

TEST(LayerLibraries, FindALibraryInAnyLetterCaseAndAnEntryByItsExactName) {
    const HMODULE gdi = LoadLibraryA("gdi32");
    ASSERT_NE(gdi, 0u);
    EXPECT_EQ(LoadLibraryA("GDI32"), gdi);
    EXPECT_NE(LoadLibraryA("password.cpl"), 0u);
    EXPECT_NE(LoadLibraryA("user32"), gdi);
    EXPECT_EQ(GetProcAddress(gdi, "SwapBuffers"), reinterpret_cast<void*>(&SwapBuffers));
    // FindWindowA belongs to user32, so an entry is not found through another library's handle.
    for (const char* name : {"swapbuffers", "SwapBuffersX", "", "FindWindowA"})
        EXPECT_EQ(GetProcAddress(gdi, name), nullptr) << name;
    for (const char* name : {"gdi32.dll", "gdi", "", "nosuch"}) EXPECT_EQ(LoadLibraryA(name), 0u) << name;
    EXPECT_EQ(LoadLibraryA(nullptr), 0u);
    EXPECT_EQ(GetProcAddress(0, "SwapBuffers"), nullptr);
    EXPECT_EQ(GetProcAddress(0xFFFF, "SwapBuffers"), nullptr);
    EXPECT_EQ(GetProcAddress(gdi, nullptr), nullptr);
}

TEST(LayerLibraries, TheTestSwitchHidesALibraryOrOneEntryOfIt) {
    // Items are separated by commas. A bare name hides the library, and library!entry hides that
    // one entry while its neighbours stay.
    Missing m("GDI32!SwapBuffers,mpr, user32!FindWindowA");
    EXPECT_EQ(LoadLibraryA("mpr"), 0u);
    EXPECT_EQ(LoadLibraryA("MPR"), 0u);
    EXPECT_EQ(Entry("gdi32", "SwapBuffers"), nullptr);
    EXPECT_EQ(Entry("gdi32", "ChoosePixelFormat"), reinterpret_cast<void*>(&ChoosePixelFormat));
    EXPECT_NE(Entry("opengl32", "wglCreateContext"), nullptr);
}

TEST(DeclaredRoutines, AMissingLibraryOrEntryRaisesTheRunTimesFailureAtTheCall) {
    Missing m("advapi32,gdi32!SwapBuffers");
    // A hidden library and an unknown one fail alike with 48, and a missing entry gives 453. The
    // text repeats the caller's spelling. The last case fails by its small s alone, since Gdi32 is
    // found in any letter case.
    const struct {
        const char *library, *entry;
        int number;
        std::string text;
    } cases[] = {
        {"advapi32", "RegOpenKeyExA", 48, "File not found: advapi32"},
        {"NoSuch32", "Anything", 48, "File not found: NoSuch32"},
        {"gdi32", "SwapBuffers", 453, "Can't find DLL entry point SwapBuffers in gdi32"},
        {"Gdi32", "swapBuffers", 453, "Can't find DLL entry point swapBuffers in Gdi32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        try {
            forms::FindDeclared(c.library, c.entry);
            // Without this a call that raises nothing would pass unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const forms::RuntimeError& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_EQ(e.what(), c.text);
        }
    }
    EXPECT_EQ(forms::FindDeclared("gdi32", "ChoosePixelFormat"), reinterpret_cast<void*>(&ChoosePixelFormat));
}

TEST(DeclaredRoutines, AreLookedUpAgainAfterAFailureAndKeptOnceFound) {
    // Made while the entry can still be found. The failure below therefore shows that the lookup
    // waits for the call and is not done here.
    forms::Declared<decltype(::SwapBuffers)> swap("gdi32", "SwapBuffers");
    {
        Missing m("gdi32!SwapBuffers");
        EXPECT_EQ(ErrorOf([&] { swap(); }), forms::errEntryNotFound);
    }
    // The same object now succeeds, so the earlier miss was not remembered. swap() yields the
    // routine's address and does not run it.
    EXPECT_EQ(swap(), &SwapBuffers);
    Missing m("gdi32");
    EXPECT_EQ(swap(), &SwapBuffers) << "found once, kept";
}
