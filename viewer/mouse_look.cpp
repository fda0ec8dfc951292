// Mouse-look.
#include "viewer/form1.h"

void TForm1::MouseMoveHandler() { view.tourTick = 0; }
void TForm1::opengl_hareket(int32_t& x, int32_t& y) {}
