// The screen-saver host: start-up, the command-line modes and the host state.
#pragma once

#include <cstdint>
#include <string>

#include "win32/windef.h"

namespace EkranKoruYordam {

// Host state.
extern int32_t hostWindow;
extern int16_t twipsPerPixelX;
extern int16_t twipsPerPixelY;
extern int16_t previewEmbedded;
extern RECT hostRect;
extern int32_t previousPreviewProc;

void Main();
int16_t IsFirstInstance(const std::string& caption);
void ChangePassword();

}  // namespace EkranKoruYordam
