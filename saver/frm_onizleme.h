// The preview window: never shown, it lends its panel Picture1 to the host
// window of the system's preview and unloads once the host is gone or has
// asked for its window back.
#pragma once

#include <array>
#include <memory>

#include "forms/forms.h"

class TFrmOnizleme : public forms::Form {
public:
    TFrmOnizleme();

    forms::Timer Timer1;
    forms::PictureBox Picture1;  // the preview panel
    // The Label1 control array, indexes 0 to 5; another index is run-time
    // error 9 (Subscript out of range).
    forms::Label& Label1(int index);

    void Form_Load() override;
    void Form_Unload(int16_t& cancel) override;
    void Timer1_Timer();

private:
    std::array<std::unique_ptr<forms::Label>, 6> label1_;
};

// The default instance of the preview window (made on first use, not loaded).
TFrmOnizleme& FrmÖnizleme();
