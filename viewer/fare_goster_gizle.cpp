/*
 * Steps a counter rather than setting a state, so hides and reveals must balance.
 */
#include "viewer/fare_goster_gizle.h"

#include "forms/runtime.h"
#include "win32/user32.h"

namespace FareGösterGizle {

void HideCursor() { ShowCursor(forms::False); }

void RevealCursor() { ShowCursor(forms::True); }

}  // namespace FareGösterGizle
