// Hides and shows the pointer through the platform's display count.
#pragma once

namespace FareGösterGizle {

void HideCursor();
void RevealCursor();

}  // namespace FareGösterGizle
