// A private Xvfb (with GLX) for one test process, and helpers that talk to
// the X server as another client would: find windows, read properties, drive
// input with XTest.
#pragma once


#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// No X headers here: their macros (True, False, Bool) clash with the program's
// headers, so a test includes <X11/...> after everything else if it needs them.
struct _XDisplay;
typedef struct _XDisplay Display;

namespace testx {

using Window = unsigned long;

// Starts Xvfb on a free display and points DISPLAY at it (once per process).
// Screen size from VELUNRA_TEST_SCREEN ("1024x768" by default).
void StartServer();
void StopServer();

// A second client connection for the test's own look at the server.
Display* Client();

// Polls pred every few milliseconds until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Top-level windows (children of the root) whose WM_NAME is the text.
std::vector<Window> TopLevelsNamed(const std::string& name);
std::string WindowName(Window w);
std::vector<Window> ChildrenOf(Window w);
std::vector<std::string> AtomList(Window w, const char* property);
bool HasProperty(Window w, const char* property);
struct Geometry {
    int x, y, width, height;
    bool viewable;
};
std::optional<Geometry> GeometryOf(Window w);

// Closes a window the way a window manager asks: WM_DELETE_WINDOW.
void SendDeleteWindow(Window w);

// Input through XTest.
void PressKey(unsigned long keysym, std::vector<unsigned long> modifiers = {});
void MovePointer(int x, int y);
void Wheel(bool awayFromUser);

// A child process of the program under test.
class Process {
public:
    // The program under test with these arguments; env adds "NAME=value"
    // and takes away "NAME" from the test's own environment.
    explicit Process(std::vector<std::string> args, std::vector<std::string> env = {});
    // Another executable (a window manager, say).
    static std::unique_ptr<Process> Other(std::string executable, std::vector<std::string> args);
    // Another executable whose standard output goes with its standard error
    // into Stderr() (a test binary, whose report is on standard output).
    static std::unique_ptr<Process> Captured(std::string executable, std::vector<std::string> args,
                                             std::vector<std::string> env);
    ~Process();
    Process(const Process&) = delete;
    // Waits for the process to end; its exit status, or nullopt on timeout.
    std::optional<int> Wait(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    bool Running();
    std::string Stderr();  // what it wrote to standard error so far
    int pid() const { return pid_; }

private:
    Process(std::string executable, std::vector<std::string> args, std::vector<std::string> env, bool withStdout);
    int pid_ = -1;
    int status_ = -1;
    bool done_ = false;
    std::string errPath_;
};

// The path of the built program and of the GL shim library.
std::string ProgramPath();
std::string GlShimPath();

}  // namespace testx
