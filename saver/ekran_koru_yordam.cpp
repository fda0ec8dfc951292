#include "saver/ekran_koru_yordam.h"

#include "viewer/form1.h"

namespace EkranKoruYordam {

int32_t hostWindow = 0;
int16_t twipsPerPixelX = 0;
int16_t twipsPerPixelY = 0;
int16_t previewEmbedded = 0;
RECT hostRect{};
int32_t previousPreviewProc = 0;

void Main() { Form1().Show(); }

}  // namespace EkranKoruYordam
