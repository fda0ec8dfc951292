/* An in-order log of the GL and GLX calls that GL cannot report back itself
 * (buffer swaps, list compiles and replays, state changes, uploads), kept by
 * the test GL shim (gl_shim.c). The shim stands in front of libGL in x_tests
 * and forwards every call to real Mesa, so GL stays real; it logs only while
 * recording.
 *
 * Logged calls and their entries, one line each: the name, then the arguments:
 *   glXSwapBuffers(drawable)            drawable as an unsigned decimal (the X window)
 *   glNewList(list, mode) glEndList() glCallList(list) glClear(mask)
 *   glMatrixMode(mode) glLoadIdentity() glRotatef(a, x, y, z) glScalef(x, y, z)
 *   glViewport(x, y, w, h)
 *   glEnable(cap) glDisable(cap) glShadeModel(mode) glBlendFunc(s, d) glHint(target, mode)
 *   glLineWidth(w) glPolygonMode(face, mode) glColorMaterial(face, mode)
 *   glLightfv(light, pname, v...) glMaterialfv(face, pname, v...)   (as many values as pname takes)
 *   glClearColor(r, g, b, a) glClearDepth(d)
 *   glBindTexture(target, name) glTexParameteri(target, pname, value) glPixelStorei(pname, value)
 *   glTexImage2D(target, level, internalformat, w, h, border, format, type, data|null)
 * Enumerations and bit masks are written 0x%04X (so is glTexParameteri's
 * value; glTexImage2D's internal format is a GLint and written in decimal, as
 * the call passes it), other
 * whole numbers in decimal, floats with %g; arguments separated by ", ".
 * Example: "glNewList(1, 0x1301)", "glTexImage2D(0x0DE1, 0, 3, 2048, 2048, 0, 0x80E0, 0x1401, data)".
 *
 * Nothing of immediate-mode drawing (glBegin, glVertex, ...) is logged: read
 * the geometry back through feedback mode instead. */
#ifndef VELUNRA_TESTS_GL_LOG_H
#define VELUNRA_TESTS_GL_LOG_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Empties the log and starts recording. */
void velunra_gl_log_start(void);
/* Stops recording; the entries stay until the next start. */
void velunra_gl_log_stop(void);
/* The number of entries, and entry i (0 = the first call); NULL past the end. */
size_t velunra_gl_log_count(void);
const char* velunra_gl_log_entry(size_t i);

#ifdef __cplusplus
}

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gllog {

// Records the calls made while it lives; Entries() reads them in order.
class Recording {
public:
    Recording() { velunra_gl_log_start(); }
    ~Recording() { velunra_gl_log_stop(); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Every entry so far, or those whose call name is one of names.
    static std::vector<std::string> Entries(std::initializer_list<std::string_view> names = {}) {
        std::vector<std::string> out;
        for (size_t i = 0; i < velunra_gl_log_count(); ++i) {
            std::string e = velunra_gl_log_entry(i);
            const std::string_view name = std::string_view(e).substr(0, e.find('('));
            bool wanted = names.size() == 0;
            for (std::string_view n : names) wanted = wanted || n == name;
            if (wanted) out.push_back(std::move(e));
        }
        return out;
    }
};

}  // namespace gllog
#endif

#endif
