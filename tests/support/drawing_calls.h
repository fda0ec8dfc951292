// The viewer's drawing sequences as the GL shim's log (gl_log.h) writes them,
// for comparing a recording with the sequence a step should make.
#pragma once

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "viewer/form1.h"

namespace calls {

using Log = std::vector<std::string>;

inline std::string Number(float f) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", static_cast<double>(f));
    return s;
}

inline Log Join(std::initializer_list<Log> parts) {
    Log all;
    for (const Log& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline std::string Swap(HWND surface) { return "glXSwapBuffers(" + std::to_string(surface) + ")"; }

// The model-view step under the view state v.
inline Log ModelViewStep(const ViewState& v) {
    const std::string k = Number(v.sceneScale);
    return {"glMatrixMode(0x1700)",
            "glLoadIdentity()",
            "glRotatef(" + Number(v.rotX) + ", 1, 0, 0)",
            "glRotatef(" + Number(v.rotY) + ", 0, 1, 0)",
            "glRotatef(" + Number(v.rotZ) + ", 0, 0, 1)",
            "glScalef(" + k + ", " + k + ", " + k + ")"};
}
// The paint: list 1 compiled and run, its clear first, then one frame.
inline Log Paint(HWND surface) { return {"glNewList(1, 0x1301)", "glClear(0x4100)", "glEndList()", Swap(surface)}; }
// The projection step's own calls (the perspective and look-at are GLU's).
inline Log Projection(int width, int height) {
    return {"glViewport(0, 0, " + std::to_string(width) + ", " + std::to_string(height) + ")", "glMatrixMode(0x1701)",
            "glLoadIdentity()"};
}
inline Log Otoc(const ViewState& v, HWND surface) { return Join({ModelViewStep(v), Paint(surface)}); }
inline Log FullRedraw(const ViewState& v, HWND surface, int width, int height) {
    return Join({Otoc(v, surface), Projection(width, height), Paint(surface)});
}
inline Log QuickRedraw(const ViewState& v, HWND surface) {
    return Join({ModelViewStep(v), {"glCallList(1)", Swap(surface)}});
}

// Whether run appears in log as one unbroken stretch.
inline bool Contains(const Log& log, const Log& run) {
    return std::search(log.begin(), log.end(), run.begin(), run.end()) != log.end();
}

}  // namespace calls
