/*
 * Takes a fresh reading per call, so a failed one returns the previous sample's coordinate.
 */
#include "viewer/fare_ogren.h"

#include "win32/user32.h"

namespace FareÖğren {

POINT sampledPoint;

int32_t ReadCursorX() {
    GetCursorPos(&sampledPoint);
    return sampledPoint.x;
}

int32_t ReadCursorY() {
    GetCursorPos(&sampledPoint);
    return sampledPoint.y;
}

}  // namespace FareÖğren
