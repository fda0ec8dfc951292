/*
 * Keeps one shared cursor point: reads overwrite it, moves leave it untouched.
 */
#include "viewer/fare.h"

#include "win32/user32.h"

namespace Fare {

POINT cursorPoint;

void ReadCursorPoint() { GetCursorPos(&cursorPoint); }

void MoveCursor(int32_t x, int32_t y) { SetCursorPos(x, y); }

}  // namespace Fare
