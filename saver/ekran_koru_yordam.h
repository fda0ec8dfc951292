// The screen-saver host: start-up, the command-line modes, the host state and
// the hook of the preview panel.
#pragma once

#include <cstdint>
#include <string>

#include "win32/windef.h"

namespace EkranKoruYordam {

// Host state: 0 at start, never reset.
extern int32_t hostWindow;           // the preview host ("/P") or the password dialog's parent ("/A")
extern int16_t twipsPerPixelX;       // the screen's twips per pixel, whole numbers
extern int16_t twipsPerPixelY;
extern int16_t previewEmbedded;      // True (-1) while the panel sits in the host window
extern RECT hostRect;                // the host's client rectangle, read once by the preview's load
extern int32_t previousPreviewProc;  // the panel's own window procedure while hooked, else 0

// What the argument text asks for. Only its first two characters choose.
enum class Mode { Nothing, Settings, Viewer, Preview, Password };

// The first two characters of the argument text (all of it when shorter) in
// upper case; "/S" for an empty text.
std::string ModeText(const std::string& argumentText);
// The branch that the mode text chooses: "/C", "/S", "/P", "/A" in this order.
Mode ChooseMode(const std::string& argumentText);
// The window handle after the first two characters, read as the run time
// reads numbers from text and rounded half to even; a value outside the
// signed 32-bit range is run-time error 6 (Overflow).
int32_t ParseHandle(const std::string& argumentText);

// The program's start.
void Main();
// True (-1) when no top-level window of the screen carries the caption.
int16_t IsFirstInstance(const std::string& caption);
// Mode "/A": the system's password change, parented to the handle given.
void ChangePassword();

// The preview panel's hook.
void HookPreview(const HWND& windowHandle);
void UnhookPreview(const HWND& windowHandle);
LRESULT PreviewWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

}  // namespace EkranKoruYordam
