// The viewer window: its definition, its events and the exit step.
#include "viewer/form1.h"

#include <GL/gl.h>

#include "viewer/constants.h"
#include "viewer/gl_declarations.h"
#include "viewer/gl_init.h"

// Hands every caller the same object; SurfaceWindowProc, a plain function with no form pointer,
// reaches scroll_move through it.
TForm1& Form1() {
    static TForm1* form = new TForm1;  // lives as long as the process
    return *form;
}

// Members are built in declaration order, so Picture1 already exists when Timer2 and the four
// Foto_ boxes take it as an argument.
TForm1::TForm1()
    : forms::Form("Form1"),
      Timer1(*this, "Timer1", 1),
      Picture1(*this, "Picture1"),
      Picture2(*this, "Picture2"),
      Timer2(Picture1, "Timer2", 5000),
      Foto_Orta_Mesaj(Picture1, "Foto_Orta_Mesaj"),
      Foto_Dusuk_Mesaj(Picture1, "Foto_Dusuk_Mesaj"),
      Foto_Kucuk(Picture1, "Foto_Kucuk"),
      Foto_Buyuk(Picture1, "Foto_Buyuk"),
      Label1(*this, "Label1") {
    Caption = kWindowCaption;
    BorderStyle = forms::Border::None;
    StartState = forms::WindowState::Maximized;
    Position = forms::StartPosition::CenterScreen;
    SetScale(forms::ScaleMode::Pixels);
    AutoRedraw = true;
    KeyPreview = true;
    ShowInTaskbar = false;
    BackColor = forms::vbWindowBackground;

    Picture1.BorderStyle = forms::Border::None;
    Picture1.SetScale(forms::ScaleMode::Pixels);
    Picture1.AutoRedraw = false;
    Picture1.BlankPointer = true;
    Picture1.CarriesGL = true;
    Picture1.TabIndex = 0;
    Picture1.SetDesignPlace(0, 0, 12000, 7665);

    struct Holder {
        forms::PictureBox& box;
        const char* picture;
        double l, t, w, h;
    };
    // These design units are 15 to a pixel in Form_Resize's terms: the notices' 9150 by 1200 is
    // its 610 by 80.
    const Holder holders[] = {
        {Picture2, "key_chart", 0, 5280, 9780, 4380},
        {Foto_Orta_Mesaj, "notice_medium", 0, 3840, 9150, 1200},
        {Foto_Dusuk_Mesaj, "notice_low", 0, 2400, 9150, 1200},
        {Foto_Kucuk, "panorama_1024", 3360, 480, 2655, 1815},
        {Foto_Buyuk, "panorama_2048", 0, 0, 3255, 2295},
    };
    for (const Holder& h : holders) {
        h.box.BorderStyle = forms::Border::FixedSingle;
        h.box.SetDesignPlace(h.l, h.t, h.w, h.h);
        h.box.SetVisible(false);
        h.box.SetPicture(forms::LoadEmbeddedPicture(h.picture));
    }

    Label1.Caption = "F1 = Yard\u0131m - F10 \u00C7\u0131k\u0131\u015F";
    Label1.ForeColor = forms::vbBlack;
    Label1.Transparent = true;
    Label1.AutoSize = true;
    Label1.SetDesignPlace(0, 120, 1665, 195);

    forms::PictureBox* boxes[] = {&Picture1, &Picture2, &Foto_Orta_Mesaj, &Foto_Dusuk_Mesaj, &Foto_Kucuk, &Foto_Buyuk};
    for (forms::PictureBox* box : boxes) {
        box->KeyDown = [this](int16_t& keyCode, int16_t) { key_isle(keyCode); };
        box->MouseMove = [this](int16_t, int16_t, float, float) { MouseMoveHandler(); };
    }
    Picture1.Paint = [this] { Picture1_Paint(); };
    Timer1.OnTimer = [this] { Timer1_Timer(); };
    Timer2.OnTimer = [this] { Timer2_Timer(); };
}

// The Move to full screen size comes last, so the redraw that Form_Resize then makes finds the
// context from opengl_ayarlar1 current.
void TForm1::Form_Load() {
    SetHeight(0);
    SetWidth(0);
    view.eyeX = 0;
    view.eyeY = 0;
    view.eyeZ = 18;
    // Within the 60 to 120 that scroll_move keeps: five steps of 4 widen it to 120, ten narrow it
    // to 60.
    view.fieldOfView = 100;
    opengl_ayarlar1();
    GLinicializace::HookSurface(Picture1.hWnd());
    forms::App::SetTaskVisible(false);
    // Takes one off the display count; ExitStep gives it back.
    ShowCursor(0);
    Move(0, 0, forms::Screen::Width(), forms::Screen::Height());
}

void TForm1::Form_Resize() {
    const float W = static_cast<float>(ScaleWidth());
    const float H = static_cast<float>(ScaleHeight());
    Picture1.SetWidth(W);
    Picture1.SetHeight(H);
    FullRedraw();
    for (forms::PictureBox* notice : {&Foto_Dusuk_Mesaj, &Foto_Orta_Mesaj}) {
        // Half of 610 by 80 is 305 by 40, so an inner size of 1920 by 1080 puts the notice at 655,
        // 500.
        notice->SetLeft(static_cast<float>(ScaleWidth()) / 2 - 305);
        notice->SetTop(static_cast<float>(ScaleHeight()) / 2 - 40);
        notice->SetWidth(610);
        notice->SetHeight(80);
    }
}

void TForm1::Form_Activate() {
    // The four zeros are ignored under SWP_NOMOVE and SWP_NOSIZE: the call puts the window above
    // ordinary ones and shows it without activating it.
    SetWindowPos(hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Picture1.SetFocus();
}

// Closing, deactivation and termination all end the program, so switching to another window is an
// exit too.
void TForm1::Form_Unload(int16_t&) { ExitStep(); }
void TForm1::Form_Deactivate() { ExitStep(); }
void TForm1::Form_Terminate() { ExitStep(); }

void TForm1::ExitStep() {
    // The unhooking and the pointer step must precede forms::End, which does not return.
    GLinicializace::UnhookSurface(Picture1.hWnd());
    ShowCursor(1);
    forms::End();
}

void TForm1::Timer2_Timer() {
    Foto_Orta_Mesaj.SetVisible(false);
    Foto_Dusuk_Mesaj.SetVisible(false);
    // Stops itself so that the notice phase runs once, then starts the tour's timer.
    Timer2.SetEnabled(false);
    Timer1.SetEnabled(true);
    Picture1.SetFocus();
}

void TForm1::scroll_move(const int32_t& wParam) {
    // The wheel travel is the signed high word, so it sets the sign of the whole value: -120
    // arrives as 0xFF880000, which is negative and widens the view.
    if (wParam < 0) {
        view.fieldOfView = view.fieldOfView + 4;
        if (view.fieldOfView > 120) view.fieldOfView = 120;
    } else {
        view.fieldOfView = view.fieldOfView - 4;
        if (view.fieldOfView < 60) view.fieldOfView = 60;
    }
    FullRedraw();
}

void TForm1::opengl_ayarlar1() {
    try {
        // Zero counts as unset; a scale set earlier is kept.
        if (view.sceneScale == 0) view.sceneScale = 0.6f;
        view.rotX = 0;
        view.rotY = 0;
        view.rotZ = 0;
        // wglCreateContext needs the pixel format set first, and the GL calls below need a current
        // context.
        GLinicializace::SetupPixelFormat(Picture1.hDC());
        HGLRC context = GLdeklarace::wglCreateContext(Picture1.hDC());
        wglMakeCurrent(Picture1.hDC(), context);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glShadeModel(GL_FLAT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        LoadGLTextures();
    } catch (const forms::RuntimeError&) {
        forms::MsgBox(std::string("Hata Olu\u015Ftu - ") + kSupportTelephone + " Telefona bildire bildirebilirsiniz?", 0,
                      forms::App::Title);
        forms::End();
    }
}
