// The cursor point that mouse-look carries from one step to the next.
#pragma once

#include "win32/windef.h"

namespace Fare {

// The pointer's screen position as the last mouse-look step left it; (0, 0)
// until the first step.
extern POINT cursorPoint;

// Reads the pointer's screen position into cursorPoint. A failed read leaves
// cursorPoint as it was.
void ReadCursorPoint();
// Moves the pointer to a screen position.
void MoveCursor(int32_t x, int32_t y);

}  // namespace Fare
