// The viewer window: the full-screen panorama form, its controls and the view
// state that every part of the viewer reads and changes.
#pragma once

#include <optional>
#include <vector>

#include "forms/forms.h"

// The view state of the viewer window. Singles are float.
struct ViewState {
    float rotX = 0, rotY = 0, rotZ = 0;
    float sceneScale = 0;
    int32_t fieldOfView = 0;
    float eyeX = 0, eyeY = 0, eyeZ = 0;
    float centerX = 0, centerY = 0, centerZ = 0;
    float lastMouseX = 0, lastMouseY = 0;
    // Empty until the first tour tick or input; empty counts as 0.
    std::optional<int16_t> tourTick;
    std::vector<int32_t> textureNames;

    int16_t TourTickValue() const { return tourTick.value_or(0); }
};

class TForm1 : public forms::Form {
public:
    TForm1();

    forms::Timer Timer1;
    forms::PictureBox Picture1;
    forms::PictureBox Picture2;
    forms::Timer Timer2;
    forms::PictureBox Foto_Orta_Mesaj;
    forms::PictureBox Foto_Dusuk_Mesaj;
    forms::PictureBox Foto_Kucuk;
    forms::PictureBox Foto_Buyuk;
    forms::Label Label1;

    ViewState view;

    // Events of the form.
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Activate() override;
    void Form_Deactivate() override;
    void Form_Unload(int16_t& cancel) override;
    void Form_Terminate() override;

    // OpenGL set-up of the drawing surface.
    void opengl_ayarlar1();
    // Panorama texture; True on every path.
    int16_t LoadGLTextures();

    // Drawing: the sphere, the model-view step + paint, the projection step,
    // perspective and look-at, the paint of the drawing surface, and the two
    // redraw sequences.
    void Objekt();
    void otoc();
    void Pohled();
    void kamera();
    void Picture1_Paint();
    void FullRedraw();
    void QuickRedraw();

    // Wheel zoom.
    void scroll_move(const int32_t& wParam);
    // Tour tick (Timer1) and the notice timer (Timer2).
    void Timer1_Timer();
    void Timer2_Timer();
    // Keys.
    void key_isle(int16_t& KeyCode);
    // Mouse-look.
    void opengl_hareket(int32_t& x, int32_t& y);
    void MouseMoveHandler();
    // Copies the program into the system directory as a screen-saver file
    // (saver/install.cpp; nothing calls it).
    void ekran_koruyucu_yap();

    // Restores the surface's window procedure and the pointer, then ends.
    [[noreturn]] void ExitStep();

private:
    void ModelViewStep();
    void ShowHelp();
};

// The default instance of the viewer window (made on first use, not loaded).
TForm1& Form1();
