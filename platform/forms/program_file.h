// The program's own file, and the run time's file copy.
//
// Provides: App.Path (the folder of the program's file, without a trailing
// separator), App.EXEName (its file name without the extension) and
// FileCopy. Paths are the program's Windows-style paths (see HostPath).
#pragma once

#include <string>
#include <string_view>

namespace forms {

namespace App {
// The folder of the program's file: /proc/self/exe, or the file set for tests.
std::string Path();
// The program's file name without its extension ("velunra", "X" for X.scr).
std::string EXEName();
}  // namespace App

// Makes App.Path and App.EXEName describe this file instead of the running
// executable; an empty path goes back to the executable.
void SetProgramFileForTesting(const std::string& path);

// Copies the file source to target, replacing a target that exists. The
// target appears whole or not at all: the data goes to a new file in the
// target's folder that is renamed over the target at the end.
// Failures: 53 when the source does not exist, 76 when a folder of either
// path does not, 70 when access is refused, 75 for other failures.
void FileCopy(std::string_view source, std::string_view target);

}  // namespace forms
