/* Preloaded into the program by tests to force GL answers that Mesa will not
 * give: VELUNRA_TEST_MAX_TEXTURE_SIZE replaces GL_MAX_TEXTURE_SIZE, and
 * VELUNRA_TEST_NO_FBCONFIG=1 makes the server offer no frame-buffer
 * configuration at all. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

typedef unsigned int GLenum;
typedef int GLint;
#define GL_MAX_TEXTURE_SIZE 0x0D33

void glGetIntegerv(GLenum pname, GLint* data) {
    static void (*real)(GLenum, GLint*);
    if (!real) real = (void (*)(GLenum, GLint*))dlsym(RTLD_NEXT, "glGetIntegerv");
    const char* forced = getenv("VELUNRA_TEST_MAX_TEXTURE_SIZE");
    if (pname == GL_MAX_TEXTURE_SIZE && forced && *forced) {
        *data = atoi(forced);
        return;
    }
    real(pname, data);
}

typedef struct _XDisplay Display;
typedef struct __GLXFBConfigRec* GLXFBConfig;

GLXFBConfig* glXChooseFBConfig(Display* dpy, int screen, const int* attribs, int* n) {
    static GLXFBConfig* (*real)(Display*, int, const int*, int*);
    if (!real) real = (GLXFBConfig * (*)(Display*, int, const int*, int*)) dlsym(RTLD_NEXT, "glXChooseFBConfig");
    const char* none = getenv("VELUNRA_TEST_NO_FBCONFIG");
    if (none && *none == '1') {
        *n = 0;
        return NULL;
    }
    return real(dpy, screen, attribs, n);
}
