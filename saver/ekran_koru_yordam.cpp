#include "saver/ekran_koru_yordam.h"

#include "forms/declare.h"
#include "forms/forms.h"
#include "forms/runtime.h"
#include "saver/frm_ayarlar.h"
#include "saver/frm_onizleme.h"
#include "viewer/constants.h"
#include "viewer/form1.h"
#include "win32/mpr.h"
#include "win32/user32.h"

namespace EkranKoruYordam {

int32_t hostWindow = 0;
int16_t twipsPerPixelX = 0;
int16_t twipsPerPixelY = 0;
int16_t previewEmbedded = 0;
RECT hostRect{};
int32_t previousPreviewProc = 0;

namespace declared {
namespace {
forms::Declared<decltype(::FindWindowA)> FindWindowA("user32", "FindWindowA");
forms::Declared<decltype(::PwdChangePasswordA)> PwdChangePasswordA("mpr", "PwdChangePasswordA");
}  // namespace
}  // namespace declared

// ---- The command line ---------------------------------------------------------

// The texts are bytes; the four mode literals are ASCII, so a mode that
// matches always begins with two one-byte characters.
std::string ModeText(const std::string& argumentText) {
    std::string mode = argumentText.substr(0, 2);
    for (char& c : mode)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (mode.empty()) mode = "/S";
    return mode;
}

Mode ChooseMode(const std::string& argumentText) {
    const std::string mode = ModeText(argumentText);
    if (mode == "/C") return Mode::Settings;
    if (mode == "/S") return Mode::Viewer;
    if (mode == "/P") return Mode::Preview;
    if (mode == "/A") return Mode::Password;
    return Mode::Nothing;
}

int32_t ParseHandle(const std::string& argumentText) {
    const size_t n = argumentText.size() >= 2 ? argumentText.size() - 2 : 0;
    const std::string handleText = argumentText.substr(argumentText.size() - n);
    return forms::CLng(forms::Val(handleText));
}

// ---- Start-up -----------------------------------------------------------------

void Main() {
    twipsPerPixelX = forms::CInt(forms::CSng(forms::Screen::TwipsPerPixelX()));
    twipsPerPixelY = forms::CInt(forms::CSng(forms::Screen::TwipsPerPixelY()));
    const std::string argumentText = forms::Command();
    switch (ChooseMode(argumentText)) {
    case Mode::Settings:
        FrmAyarlar().Show();
        break;
    case Mode::Viewer:
        if (IsFirstInstance(kWindowCaption) == forms::False) return;
        Form1().Show();
        break;
    case Mode::Preview:
        hostWindow = ParseHandle(argumentText);
        FrmÖnizleme().Load();
        break;
    case Mode::Password:
        ChangePassword();
        break;
    case Mode::Nothing:
        break;
    }
}

int16_t IsFirstInstance(const std::string& caption) {
    const HWND h = declared::FindWindowA()(nullptr, caption.c_str());
    return h == 0 ? forms::True : forms::False;
}

void ChangePassword() {
    hostWindow = ParseHandle(forms::Command());
    declared::PwdChangePasswordA()("SCRSAVE", static_cast<HWND>(hostWindow), 0, 0);
}

// ---- The preview panel's hook -------------------------------------------------

void HookPreview(const HWND& windowHandle) {
    previousPreviewProc = SetWindowLongA(windowHandle, GWL_WNDPROC, AddressOf(&PreviewWindowProc));
}

void UnhookPreview(const HWND& windowHandle) {
    if (previousPreviewProc == 0) return;
    SetWindowLongA(windowHandle, GWL_WNDPROC, previousPreviewProc);
    previousPreviewProc = 0;
}

LRESULT PreviewWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (previousPreviewProc == 0) return 0;
    if (uMsg == WM_CLOSE) {
        // The host asks for its window back: the panel returns to the hidden
        // preview window, and the next tick unloads it.
        TFrmOnizleme& preview = FrmÖnizleme();
        SetParent(preview.Picture1.hWnd(), preview.hWnd());
        previewEmbedded = forms::False;
        return 0;
    }
    return CallWindowProcA(previousPreviewProc, hWnd, uMsg, wParam, lParam);
}

}  // namespace EkranKoruYordam
