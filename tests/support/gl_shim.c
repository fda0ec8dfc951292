/* Stands in front of libGL: linked ahead of it in x_tests, preloaded into the
 * program by out-of-process tests. Every call goes on to real Mesa.
 *
 * - Forces GL answers that Mesa will not give: VELUNRA_TEST_MAX_TEXTURE_SIZE
 *   replaces GL_MAX_TEXTURE_SIZE, and VELUNRA_TEST_NO_FBCONFIG=1 makes the
 *   server offer no frame-buffer configuration at all.
 * - Keeps the call log of gl_log.h while recording. */
#define _GNU_SOURCE
#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gl_log.h"

/* The real entry point of the same name, looked up once. */
#define REAL(ret, name, params)                                   \
    static ret(*real) params;                                     \
    if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, #name)

/* ---- The log ---------------------------------------------------------------- */

static int recording;
/* The first count slots hold strings made with strdup and owned by the log; the slots from count
   up to capacity are unset. */
static char** entries;
static size_t count, capacity;

/* Frees the strings of the last recording but keeps the array and its capacity for the next one. A
   pointer got from velunra_gl_log_entry before this call dangles after it, so copy the text first,
   as Recording::Entries does. */
void velunra_gl_log_start(void) {
    for (size_t i = 0; i < count; ++i) free(entries[i]);
    count = 0;
    recording = 1;
}

void velunra_gl_log_stop(void) { recording = 0; }

size_t velunra_gl_log_count(void) { return count; }

const char* velunra_gl_log_entry(size_t i) { return i < count ? entries[i] : NULL; }

/* Formats one call and appends it. The wrappers log before they forward, so an entry exists even
   if the real call does not return. Outside a recording it leaves before any formatting. */
static void Log(const char* format, ...) {
    if (!recording) return;
    char line[512];
    va_list args;
    va_start(args, format);
    /* Text longer than 511 characters is cut to fit, still with its terminator. */
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    /* The array starts at 256 slots and doubles when full: 256, 512, 1024. */
    if (count == capacity) {
        size_t grown = capacity ? capacity * 2 : 256;
        /* The result goes into its own pointer because a failed realloc returns NULL and leaves
           the old block allocated: the log then keeps what it has and drops this one line. */
        char** more = realloc(entries, grown * sizeof *more);
        if (!more) return;
        entries = more;
        capacity = grown;
    }
    /* line lives on the stack, so the log needs a copy of its own. count moves only once the copy
       exists, which keeps NULL out of the entries. */
    char* copy = strdup(line);
    if (copy) entries[count++] = copy;
}

/* "name(a, b, " followed by n floats and ")". */
static void LogVector(const char* head, const GLfloat* v, int n) {
    char line[256];
    int used = snprintf(line, sizeof line, "%s", head);
    /* snprintf returns the length the whole text would have had, so used can pass the size of
       line; the test on used stops the loop before the remaining size could wrap around. With the
       head "f(" and the values 1 and 0.5, line becomes "f(1, 0.5". */
    for (int i = 0; i < n && used > 0 && (size_t)used < sizeof line; ++i)
        used += snprintf(line + used, sizeof line - (size_t)used, i ? ", %g" : "%g", v[i]);
    /* Passed as an argument to "%s", so that nothing in the built text is read as a format. */
    Log("%s)", line);
}

/* How many values a glLightfv or glMaterialfv parameter takes. */
static int LightValues(GLenum pname) {
    /* Scalars such as GL_SPOT_EXPONENT take the default. LogVector reads this many floats from the
       caller's array, so a count too high for a pname would read past its end. */
    switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_POSITION: return 4;
    case GL_SPOT_DIRECTION: return 3;
    default: return 1;
    }
}
static int MaterialValues(GLenum pname) {
    switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_EMISSION: case GL_AMBIENT_AND_DIFFUSE: return 4;
    case GL_COLOR_INDEXES: return 3;
    default: return 1;
    }
}

/* ---- Logged calls ---------------------------------------------------------- */

void glXSwapBuffers(Display* dpy, GLXDrawable drawable) {
    /* RTLD_NEXT finds the definition that comes after this object in the search order. Calling
       glXSwapBuffers by name here would only enter this function again. The pointer is static
       inside each wrapper, so every wrapper does its own lookup on its first call. */
    REAL(void, glXSwapBuffers, (Display*, GLXDrawable));
    Log("glXSwapBuffers(%lu)", (unsigned long)drawable);
    real(dpy, drawable);
}

void glNewList(GLuint list, GLenum mode) {
    REAL(void, glNewList, (GLuint, GLenum));
    Log("glNewList(%u, 0x%04X)", list, mode);
    real(list, mode);
}

void glEndList(void) {
    REAL(void, glEndList, (void));
    Log("glEndList()");
    real();
}

void glCallList(GLuint list) {
    REAL(void, glCallList, (GLuint));
    /* Only the replay itself is logged. The commands stored in the list run inside libGL and do
       not pass through these wrappers again; they were seen when they were issued, between
       glNewList and glEndList. */
    Log("glCallList(%u)", list);
    real(list);
}

void glClear(GLbitfield mask) {
    REAL(void, glClear, (GLbitfield));
    Log("glClear(0x%04X)", mask);
    real(mask);
}

void glMatrixMode(GLenum mode) {
    REAL(void, glMatrixMode, (GLenum));
    Log("glMatrixMode(0x%04X)", mode);
    real(mode);
}

void glLoadIdentity(void) {
    REAL(void, glLoadIdentity, (void));
    Log("glLoadIdentity()");
    real();
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    REAL(void, glRotatef, (GLfloat, GLfloat, GLfloat, GLfloat));
    Log("glRotatef(%g, %g, %g, %g)", angle, x, y, z);
    real(angle, x, y, z);
}

void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    REAL(void, glScalef, (GLfloat, GLfloat, GLfloat));
    Log("glScalef(%g, %g, %g)", x, y, z);
    real(x, y, z);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    REAL(void, glViewport, (GLint, GLint, GLsizei, GLsizei));
    Log("glViewport(%d, %d, %d, %d)", x, y, width, height);
    real(x, y, width, height);
}

void glEnable(GLenum cap) {
    REAL(void, glEnable, (GLenum));
    Log("glEnable(0x%04X)", cap);
    real(cap);
}

void glDisable(GLenum cap) {
    REAL(void, glDisable, (GLenum));
    Log("glDisable(0x%04X)", cap);
    real(cap);
}

void glShadeModel(GLenum mode) {
    REAL(void, glShadeModel, (GLenum));
    Log("glShadeModel(0x%04X)", mode);
    real(mode);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    REAL(void, glBlendFunc, (GLenum, GLenum));
    Log("glBlendFunc(0x%04X, 0x%04X)", sfactor, dfactor);
    real(sfactor, dfactor);
}

void glHint(GLenum target, GLenum mode) {
    REAL(void, glHint, (GLenum, GLenum));
    Log("glHint(0x%04X, 0x%04X)", target, mode);
    real(target, mode);
}

void glLineWidth(GLfloat width) {
    REAL(void, glLineWidth, (GLfloat));
    Log("glLineWidth(%g)", width);
    real(width);
}

void glPolygonMode(GLenum face, GLenum mode) {
    REAL(void, glPolygonMode, (GLenum, GLenum));
    Log("glPolygonMode(0x%04X, 0x%04X)", face, mode);
    real(face, mode);
}

void glColorMaterial(GLenum face, GLenum mode) {
    REAL(void, glColorMaterial, (GLenum, GLenum));
    Log("glColorMaterial(0x%04X, 0x%04X)", face, mode);
    real(face, mode);
}

void glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    REAL(void, glLightfv, (GLenum, GLenum, const GLfloat*));
    char head[64];
    snprintf(head, sizeof head, "glLightfv(0x%04X, 0x%04X, ", light, pname);
    /* A null params has no values to print, so that call is forwarded without an entry. */
    if (params) LogVector(head, params, LightValues(pname));
    real(light, pname, params);
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    REAL(void, glMaterialfv, (GLenum, GLenum, const GLfloat*));
    char head[64];
    snprintf(head, sizeof head, "glMaterialfv(0x%04X, 0x%04X, ", face, pname);
    if (params) LogVector(head, params, MaterialValues(pname));
    real(face, pname, params);
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    REAL(void, glClearColor, (GLclampf, GLclampf, GLclampf, GLclampf));
    Log("glClearColor(%g, %g, %g, %g)", red, green, blue, alpha);
    real(red, green, blue, alpha);
}

void glClearDepth(GLclampd depth) {
    REAL(void, glClearDepth, (GLclampd));
    Log("glClearDepth(%g)", depth);
    real(depth);
}

void glBindTexture(GLenum target, GLuint texture) {
    REAL(void, glBindTexture, (GLenum, GLuint));
    Log("glBindTexture(0x%04X, %u)", target, texture);
    real(target, texture);
}

void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    REAL(void, glTexParameteri, (GLenum, GLenum, GLint));
    /* %X takes an unsigned argument and param is signed. GL_REPEAT comes out as 0x2901. */
    Log("glTexParameteri(0x%04X, 0x%04X, 0x%04X)", target, pname, (unsigned)param);
    real(target, pname, param);
}

void glPixelStorei(GLenum pname, GLint param) {
    REAL(void, glPixelStorei, (GLenum, GLint));
    Log("glPixelStorei(0x%04X, %d)", pname, param);
    real(pname, param);
}

void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const GLvoid* pixels) {
    REAL(void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*));
    /* The pixels are tested for null but not read, so the entry tells whether a pointer was
       passed, not what the picture holds. */
    Log("glTexImage2D(0x%04X, %d, %d, %d, %d, %d, 0x%04X, 0x%04X, %s)", target, level, internalformat, width, height,
        border, format, type, pixels ? "data" : "null");
    real(target, level, internalformat, width, height, border, format, type, pixels);
}

/* ---- Forced answers -------------------------------------------------------- */

void glGetIntegerv(GLenum pname, GLint* data) {
    REAL(void, glGetIntegerv, (GLenum, GLint*));
    /* Read on every call, so a test can change the answer between two calls. An empty value counts
       as unset. With "2048" the caller gets 2048 and the real function is not asked. */
    const char* forced = getenv("VELUNRA_TEST_MAX_TEXTURE_SIZE");
    if (pname == GL_MAX_TEXTURE_SIZE && forced && *forced) {
        *data = atoi(forced);
        return;
    }
    real(pname, data);
}

GLXFBConfig* glXChooseFBConfig(Display* dpy, int screen, const int* attribs, int* n) {
    REAL(GLXFBConfig*, glXChooseFBConfig, (Display*, int, const int*, int*));
    const char* none = getenv("VELUNRA_TEST_NO_FBCONFIG");
    /* Only the first character counts: "1" forces the answer, while "0", an empty value or no
       variable goes on to the real call. The caller sees NULL and a count of zero, as when nothing
       matches. */
    if (none && *none == '1') {
        *n = 0;
        return NULL;
    }
    return real(dpy, screen, attribs, n);
}
