// Key commands and lighting presets.
#include "viewer/form1.h"

void TForm1::key_isle(int16_t& KeyCode) { view.tourTick = 0; }
