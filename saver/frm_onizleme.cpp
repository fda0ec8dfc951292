#include "saver/frm_onizleme.h"

#include "saver/ekran_koru_yordam.h"
#include "viewer/constants.h"
#include "win32/user32.h"

using namespace EkranKoruYordam;

TFrmOnizleme& FrmÖnizleme() {
    static TFrmOnizleme* form = new TFrmOnizleme;  // lives as long as the process
    return *form;
}

TFrmOnizleme::TFrmOnizleme()
    : forms::Form("FrmÖnizleme"), Timer1(*this, "Timer1", 400, true), Picture1(*this, "Picture1") {
    Caption = kWindowCaption;
    BorderStyle = forms::Border::None;
    ControlBox = false;
    ShowInTaskbar = false;
    BackColor = forms::vbBlack;
    SetScale(forms::ScaleMode::Twips);
    DesignClientWidth = 2370;
    DesignClientHeight = 2265;
    Move(1470, 4710, 2370, 2265);

    Picture1.BorderStyle = forms::Border::None;
    Picture1.BackColor = forms::vbBlack;
    Picture1.SetScale(forms::ScaleMode::Twips);
    Picture1.SetDesignPlace(120, 0, 2055, 1680);

    struct Line {
        const char* text;
        forms::Color colour;
        double size;
        bool bold, italic;
        double left, top, width, height;
        bool onPanel;
    };
    const Line lines[6] = {
        {"Velunra", forms::vbWhite, 14.25, false, false, 480, 0, 1335, 315, true},
        {"", forms::vbWhite, 14.25, false, false, 480, 240, 1260, 315, true},
        {"", forms::vbWhite, 14.25, true, true, 0, 0, 75, 330, false},
        {"Ekran Koruyucu", forms::vbWhite, 9.75, false, false, 480, 720, 1305, 225, true},
        {kMakerWebAddress, forms::vbRed, 14.25, true, false, 240, 1320, 1635, 330, true},
        {"( Ver.1.0.0.3 )", forms::vbWhite, 9.75, false, false, 600, 960, 1020, 225, true},
    };
    for (int i = 0; i < 6; ++i) {
        const Line& l = lines[i];
        forms::Container& container = l.onPanel ? static_cast<forms::Container&>(Picture1)
                                                 : static_cast<forms::Container&>(*this);
        auto label = std::make_unique<forms::Label>(container, "Label1(" + std::to_string(i) + ")");
        label->Caption = l.text;
        label->ForeColor = l.colour;
        label->LabelFont = forms::Font{"Times New Roman", l.size, l.bold, l.italic, 162};
        label->Transparent = true;
        label->AutoSize = true;
        label->SetDesignPlace(l.left, l.top, l.width, l.height);
        label1_[i] = std::move(label);
    }

    Timer1.OnTimer = [this] { Timer1_Timer(); };
}

forms::Label& TFrmOnizleme::Label1(int index) {
    if (index < 0 || index >= static_cast<int>(label1_.size())) throw forms::RuntimeError(forms::errSubscript);
    return *label1_[index];
}

void TFrmOnizleme::Form_Load() {
    HookPreview(Picture1.hWnd());
    GetClientRect(static_cast<HWND>(hostWindow), &hostRect);
    // 32-bit products of the widened 16-bit factors; the run time turns the
    // twips back into pixels with the screen's exact factor.
    const int32_t width = (hostRect.right - hostRect.left) * static_cast<int32_t>(twipsPerPixelX);
    const int32_t height = (hostRect.bottom - hostRect.top) * static_cast<int32_t>(twipsPerPixelY);
    Picture1.Move(0, 0, width, height);
    SetParent(Picture1.hWnd(), static_cast<HWND>(hostWindow));
    previewEmbedded = forms::True;
}

void TFrmOnizleme::Timer1_Timer() {
    const int16_t hostGone = forms::Bool(IsWindow(static_cast<HWND>(hostWindow)) == 0);
    const int16_t given = static_cast<int16_t>(~previewEmbedded);
    if (static_cast<int16_t>(hostGone | given) != 0) Unload();
}

void TFrmOnizleme::Form_Unload(int16_t&) { UnhookPreview(Picture1.hWnd()); }
