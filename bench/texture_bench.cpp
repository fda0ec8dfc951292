// Start-up cost of the panorama texture, for both pictures: the JPEG decode,
// the bitmap file round trip (save + read back), the upload, and all of it
// through the real LoadGLTextures. The last also reports the heap the routine
// keeps (heap_kept_bytes), which stays near 0 because the pixel buffer is
// freed before it returns; a kept buffer would show as 3 or 12 MB.
//
// The upload needs GL: an offscreen GLX context on $DISPLAY (for example under
// xvfb-run); without a display those benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "assets/assets.h"
#include "forms/files.h"
#include "forms/picture.h"
#include "forms/runtime.h"
#include "viewer/form1.h"
#include "viewer/texture_bitmap.h"

// Last: Xlib's macros (True, False, Bool, Status) would clash with the run time's names.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

namespace {

// While set, GL_MAX_TEXTURE_SIZE reads as this, so that LoadGLTextures takes
// the small picture (0: the driver's own answer).
GLint g_forcedMaxTextureSize = 0;

}  // namespace

// Stands in front of the driver's entry for this executable's callers.
extern "C" void glGetIntegerv(GLenum pname, GLint* data) {
    using Fn = void (*)(GLenum, GLint*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    if (pname == GL_MAX_TEXTURE_SIZE && g_forcedMaxTextureSize != 0) {
        *data = g_forcedMaxTextureSize;
        return;
    }
    real(pname, data);
}

namespace {

const char* PictureName(int64_t size) { return size == 1024 ? "panorama_1024" : "panorama_2048"; }

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// One offscreen context for the process, or null when there is no display.
bool MakeGLCurrent() {
    static const bool ok = [] {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) return false;
        const int attrs[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
        int n = 0;
        GLXFBConfig* configs = glXChooseFBConfig(dpy, DefaultScreen(dpy), attrs, &n);
        if (!configs || n == 0) return false;
        const int pbAttrs[] = {GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None};
        GLXPbuffer pb = glXCreatePbuffer(dpy, configs[0], pbAttrs);
        GLXContext ctx = glXCreateNewContext(dpy, configs[0], GLX_RGBA_TYPE, nullptr, True);
        XFree(configs);
        return ctx && glXMakeContextCurrent(dpy, pb, pb, ctx);
    }();
    return ok;
}

bool HavePicture(benchmark::State& state) {
    if (!assets::Get(PictureName(state.range(0))).empty()) return true;
    state.SkipWithError("the picture is not embedded (assets/*.jpg)");
    return false;
}

void BM_DecodeJpeg(benchmark::State& state) {
    if (!HavePicture(state)) return;
    const auto bytes = assets::Get(PictureName(state.range(0)));
    for (auto _ : state) {
        forms::Picture p = forms::Picture::FromJpeg(bytes);
        benchmark::DoNotOptimize(p.DecodeRgb().data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(0) * 3);
}

void BM_BitmapRoundTrip(benchmark::State& state) {
    if (!HavePicture(state)) return;
    const forms::Picture picture = forms::LoadEmbeddedPicture(PictureName(state.range(0)));
    for (auto _ : state) {
        forms::Skip([] { forms::MkDir(kTextureTempDirectory); });
        forms::SavePicture(picture, kTextureTempFile);
        TextureBitmap b = ReadTextureBitmap(forms::FreeFile(), kTextureTempFile);
        benchmark::DoNotOptimize(b.pixels.data());
        forms::Kill(kTextureTempFile);
        forms::RmDir(kTextureTempDirectory);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(0) * 3);
}

void BM_Upload(benchmark::State& state) {
    if (!HavePicture(state)) return;
    if (!MakeGLCurrent()) {
        state.SkipWithError("no X display for a GL context");
        return;
    }
    const forms::Picture picture = forms::LoadEmbeddedPicture(PictureName(state.range(0)));
    forms::Skip([] { forms::MkDir(kTextureTempDirectory); });
    forms::SavePicture(picture, kTextureTempFile);
    const TextureBitmap b = ReadTextureBitmap(forms::FreeFile(), kTextureTempFile);
    forms::Kill(kTextureTempFile);
    forms::RmDir(kTextureTempDirectory);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    for (auto _ : state) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, b.UploadWidth(), b.UploadHeight(), 0, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                     b.pixels.data());
        glFinish();
    }
    glDeleteTextures(1, &tex);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.pixels.size()));
}

// Decode into the picture box, then the routine itself, as at start-up.
void BM_All(benchmark::State& state) {
    if (!HavePicture(state)) return;
    if (!MakeGLCurrent()) {
        state.SkipWithError("no X display for a GL context");
        return;
    }
    static TForm1* form = new TForm1;  // an unloaded form: its picture boxes hold the pictures
    const int64_t size = state.range(0);
    forms::PictureBox& box = size == 1024 ? form->Foto_Kucuk : form->Foto_Buyuk;
    const auto bytes = assets::Get(PictureName(size));
    g_forcedMaxTextureSize = size == 1024 ? 1024 : 0;
    GLint driverMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driverMax);
    if (size != 1024 && driverMax == 1024) {
        state.SkipWithError("the driver's largest texture size is 1024");
        return;
    }
    double kept = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        box.SetPicture(forms::Picture::FromJpeg(bytes));
        form->LoadGLTextures();
        state.PauseTiming();
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        if (width != size) state.SkipWithError("the routine uploaded another picture");
        const GLuint tex = static_cast<GLuint>(form->view.textureNames.at(0));
        glDeleteTextures(1, &tex);
        kept += static_cast<double>(HeapInUse()) - static_cast<double>(before);
        state.ResumeTiming();
    }
    g_forcedMaxTextureSize = 0;
    state.counters["heap_kept_bytes"] = benchmark::Counter(kept, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_DecodeJpeg)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapRoundTrip)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_All)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The fixed temporary names go to a drive of this run, not the user's.
    std::string drive = (std::filesystem::temp_directory_path() / "velunra-bench-XXXXXX").string();
    if (!mkdtemp(drive.data())) return 1;
    setenv("VELUNRA_DRIVE_C", (drive + "/C").c_str(), 1);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    forms::Reset();
    std::filesystem::remove_all(drive);
    return 0;
}
