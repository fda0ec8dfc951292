// Hooks of the forms run time for in-process tests.
#pragma once

#include <functional>
#include <string>

namespace forms::testing {

// While intercepted, the end statement and the end after an unhandled failure
// throw EndRequested instead of ending the process.
struct EndRequested {
    int status;
    std::string message;  // the error box text for an unhandled failure
};
void InterceptEnd(bool on);

// Pumps the message loop until pred() holds or timeoutMs passed; returns pred().
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs);

// (Message boxes are recorded by user32: win32::RecordMessageBoxes.)

}  // namespace forms::testing
