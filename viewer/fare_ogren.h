// Samples of the pointer's screen position, one coordinate at a time.
#pragma once

#include "win32/windef.h"

namespace FareÖğren {

// The last sample, both coordinates; (0, 0) until the first read.
extern POINT sampledPoint;

// Each makes its own read into sampledPoint and returns one coordinate of it,
// so an x and a y read one after the other may come from two positions. A
// failed read leaves sampledPoint as it was.
int32_t ReadCursorX();
int32_t ReadCursorY();

}  // namespace FareÖğren
