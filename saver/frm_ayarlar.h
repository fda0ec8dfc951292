// The settings window: a fixed window that shows the key chart. It has no
// code of its own; closing it unloads it, and with it the process ends.
#pragma once

#include "forms/forms.h"

class TFrmAyarlar : public forms::Form {
public:
    TFrmAyarlar();

    forms::PictureBox Picture1;
};

// The default instance of the settings window (made on first use, not loaded).
TFrmAyarlar& FrmAyarlar();
