// Internal state and helpers of the forms run time (its source files only).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "forms/forms.h"

namespace forms {

struct Runtime {
    std::map<HWND, Form*> forms;
    std::map<HWND, PictureBox*> pictureBoxes;
    std::map<UINT, Timer*> timers;
    std::vector<Form*> loaded;
    Form* lastActive = nullptr;
    UINT nextTimerId = 1;
    bool taskVisible = true;
    bool interceptEnd = false;
    std::string commandLine;
};
Runtime& RT();

double Tpp();
uint32_t ResolveColor(Color c);

[[noreturn]] void EndProcess(int status, const std::string& message);
// The run time's error box for a failure that met no handler, then the end.
[[noreturn]] void ReportFailureAndEnd(const RuntimeError& e);

// Runs an event handler; a failure that escapes it ends the program.
template <class F>
void RaiseEvent(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        ReportFailureAndEnd(e);
    } catch (const std::bad_alloc&) {
        ReportFailureAndEnd(RuntimeError(errOutOfMemory));
    }
}

}  // namespace forms
