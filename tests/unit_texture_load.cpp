// LoadGLTextures on an unloaded viewer form, with a real Mesa context that
// needs no X server (EGL's surfaceless platform): what reaches GL, the notice,
// and the temporary names afterwards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>

#include "assets/assets.h"
#include "forms/picture.h"
#include "unit_temp_drive.h"
#include "viewer/form1.h"
#include "viewer/texture_bitmap.h"

namespace {

// The few EGL calls this needs, loaded at run time so that the tests need no
// EGL development files; without libEGL the tests are skipped.
class SurfacelessContext {
public:
    // The function-local static is built on first use and then kept for the process, so the tests
    // share one context and a failed set-up is not tried again.
    static SurfacelessContext& Get() {
        static SurfacelessContext c;
        return c;
    }
    // The test of context_ comes first because makeCurrent_ may be null when the constructor
    // stopped early. Null surfaces are enough here: textures need a current context but no
    // framebuffer.
    bool MakeCurrent() { return context_ && makeCurrent_(display_, nullptr, nullptr, context_); }
    void Release() {
        if (context_) makeCurrent_(display_, nullptr, nullptr, nullptr);
    }

private:
    using Display = void*;
    using Context = void*;
    using GetProcAddress = void* (*)(const char*);
    using GetPlatformDisplay = Display (*)(unsigned, void*, const int32_t*);
    using Initialize = unsigned (*)(Display, int32_t*, int32_t*);
    using BindApi = unsigned (*)(unsigned);
    using CreateContext = Context (*)(Display, void*, Context, const int32_t*);
    using MakeCurrentFn = unsigned (*)(Display, void*, void*, Context);
    static constexpr unsigned kPlatformSurfacelessMesa = 0x31DD, kOpenGlApi = 0x30A2;

    // Each step that fails returns early and leaves context_ null, which is the one sign of
    // failure that MakeCurrent and Release look at.
    SurfacelessContext() {
        // The library is never closed, since makeCurrent_ points into it for as long as the object
        // lives.
        void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) return;
        auto getProc = reinterpret_cast<GetProcAddress>(dlsym(lib, "eglGetProcAddress"));
        // This is an extension function, which libEGL need not export, so it is asked for through
        // eglGetProcAddress; the core functions below come straight from dlsym.
        auto getDisplay = getProc ? reinterpret_cast<GetPlatformDisplay>(getProc("eglGetPlatformDisplayEXT")) : nullptr;
        auto init = reinterpret_cast<Initialize>(dlsym(lib, "eglInitialize"));
        auto bind = reinterpret_cast<BindApi>(dlsym(lib, "eglBindAPI"));
        auto create = reinterpret_cast<CreateContext>(dlsym(lib, "eglCreateContext"));
        makeCurrent_ = reinterpret_cast<MakeCurrentFn>(dlsym(lib, "eglMakeCurrent"));
        if (!getDisplay || !init || !bind || !create || !makeCurrent_) return;
        display_ = getDisplay(kPlatformSurfacelessMesa, nullptr, nullptr);
        int32_t major = 0, minor = 0;
        // The API must be bound before the context is created, because EGL otherwise creates an
        // OpenGL ES context.
        if (!display_ || !init(display_, &major, &minor) || !bind(kOpenGlApi)) return;
        // The null config is accepted only where EGL supports contexts without one; elsewhere the
        // result is null and the tests are skipped.
        context_ = create(display_, nullptr, nullptr, nullptr);
    }

    Display display_ = nullptr;
    Context context_ = nullptr;
    MakeCurrentFn makeCurrent_ = nullptr;
};

class TextureLoadTest : public TempDriveTest {
protected:
    // The drive is set first and the form made last. A skip returns from here before form_ is set,
    // yet TearDown still runs, so it has to cope with a null form.
    void SetUp() override {
        TempDriveTest::SetUp();
        if (!SurfacelessContext::Get().MakeCurrent()) GTEST_SKIP() << "no surfaceless EGL context (libEGL, Mesa)";
        GLint max = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        if (max == 1024) GTEST_SKIP() << "these cases expect the large picture";
        form_ = std::make_unique<TForm1>();
    }
    // The texture is deleted while the context is still current; after Release the GL call would
    // have nothing to act on. A test that has already deleted the name does no harm, as
    // glDeleteTextures ignores names not in use.
    void TearDown() override {
        if (form_ && form_->view.textureNames.size() == 2) {
            const GLuint name = static_cast<GLuint>(form_->view.textureNames[0]);
            glDeleteTextures(1, &name);
        }
        form_.reset();
        SurfacelessContext::Get().Release();
        TempDriveTest::TearDown();
    }

    // Asks about the texture bound at the moment, so it relies on LoadGLTextures leaving its own
    // bound. GL leaves v alone on an error, so -1 means the query failed and 0 means an empty
    // level.
    static GLint Level0(GLenum what) {
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &v);
        return v;
    }
    static GLint Integer(GLenum what) {
        GLint v = -1;
        glGetIntegerv(what, &v);
        return v;
    }

    std::filesystem::path TempDir() { return forms::HostPath(kTextureTempDirectory); }

    // Every file below a folder with its bytes, links as "-> target".
    static std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
        std::map<std::string, std::string> files;
        // The iterator does not descend into linked folders by default, so a link is recorded as
        // such and its target is not read.
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            const std::string name = std::filesystem::relative(e.path(), root);
            // The link test must come first: is_regular_file follows links and would record the
            // target's bytes instead.
            if (e.is_symlink()) files[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
            else if (e.is_regular_file()) {
                const std::vector<uint8_t> bytes = ReadFile(e.path());
                files[name] = std::string(bytes.begin(), bytes.end());
            } else files[name] = "folder";
        }
        return files;
    }

    std::unique_ptr<TForm1> form_;
};

TEST_F(TextureLoadTest, UploadsTheLargePictureBottomRowFirstAndLeavesNoTemporaryFiles) {
    // Left over from an earlier run.
    std::filesystem::create_directory(TempDir());
    // These 100 bytes are no bitmap, so the 2048 texels of width found later show that the old
    // file was replaced and not read.
    WriteFile(TempDir() / "panorama.bmp", std::vector<uint8_t>(100, 0xEE));

    // The result is a Basic-style True, -1, and not 1.
    EXPECT_EQ(form_->LoadGLTextures(), -1);

    ASSERT_EQ(form_->view.textureNames.size(), 2u);
    const GLuint name = static_cast<GLuint>(form_->view.textureNames[0]);
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_EQ(form_->view.textureNames[1], 0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(name));
    EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), 2048);
    EXPECT_EQ(Level0(GL_TEXTURE_HEIGHT), 2048);
    // Three components: no alpha.
    EXPECT_TRUE(Level0(GL_TEXTURE_INTERNAL_FORMAT) == 3 || Level0(GL_TEXTURE_INTERNAL_FORMAT) == GL_RGB);
    EXPECT_EQ(Level0(GL_TEXTURE_ALPHA_SIZE), 0);
    GLint mag = 0, min = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(mag, GL_LINEAR);
    EXPECT_EQ(min, GL_LINEAR);
    EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 4);

    // Texture row 0 is the picture's bottom row, in the picture's colours.
    std::vector<uint8_t> texels(2048u * 2048 * 3);
    // A row is 2048 * 3 = 6144 bytes, a multiple of 4, so this alignment adds no padding and the
    // image fills texels exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    const std::vector<uint8_t> rgb = form_->Foto_Buyuk.GetPicture().DecodeRgb();
    const size_t row = 2048u * 3;
    // DecodeRgb gives the top row first, so the picture's bottom row is its last 6144 bytes, while
    // GL hands back row 0 first. Checking both ends catches a flipped image as well as a shifted
    // one.
    EXPECT_TRUE(std::equal(texels.begin(), texels.begin() + row, rgb.end() - row)) << "row 0";
    EXPECT_TRUE(std::equal(texels.end() - row, texels.end(), rgb.begin())) << "top row";

    EXPECT_TRUE(form_->Foto_Orta_Mesaj.Visible());
    EXPECT_FALSE(form_->Foto_Dusuk_Mesaj.Visible());
    EXPECT_FALSE(std::filesystem::exists(TempDir()));
}

// The return value cannot tell success from failure here: each case still gives -1, two names and
// a bound texture. Only the size of level 0 shows that no picture arrived.
TEST_F(TextureLoadTest, WhenTheFileCannotBeMadeItIsTrueAllTheSameWithAZeroUploadAndTheNotice) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a drive that cannot be made", [this] { UseUnwritableDrive(); }},
        {"no picture in the box", [this] { form_->Foto_Buyuk.SetPicture(forms::Picture()); }},
        {"a picture whose scan is cut",
         [this] {
             // Half of the data still begins like a proper JPEG, so the box holds a picture and
             // the trouble lies in its missing image data.
             const std::span<const uint8_t> jpeg = assets::Get("panorama_2048");
             form_->Foto_Buyuk.SetPicture(forms::Picture::FromProgramJpeg(jpeg.first(jpeg.size() / 2)));
         }},
        {"a directory in place of the file",
         [this] { std::filesystem::create_directories(TempDir() / "panorama.bmp"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the unwritable drive of an earlier round. The new form must come before arrange,
        // since two of the cases change its picture box.
        UseDrive(base_ / "C");
        form_ = std::make_unique<TForm1>();
        c.arrange();
        EXPECT_EQ(form_->LoadGLTextures(), -1);
        ASSERT_EQ(form_->view.textureNames.size(), 2u);
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), form_->view.textureNames[0]);
        EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), 0);
        EXPECT_EQ(Level0(GL_TEXTURE_HEIGHT), 0);
        EXPECT_TRUE(form_->Foto_Orta_Mesaj.Visible());
        const GLuint name = static_cast<GLuint>(form_->view.textureNames[0]);
        // Deleting a bound texture sets the binding back to 0, so the next round's binding check
        // cannot pass on this round's texture.
        glDeleteTextures(1, &name);
    }
}

// The bitmap is removed but its folder is not, because other.txt is still in it; in the first test
// the emptied folder goes too.
TEST_F(TextureLoadTest, ADirectoryHoldingOtherFilesIsUsedAndStays) {
    std::filesystem::create_directory(TempDir());
    WriteFile(TempDir() / "other.txt", {'x'});
    EXPECT_EQ(form_->LoadGLTextures(), -1);
    EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), 2048);
    EXPECT_TRUE(std::filesystem::exists(TempDir() / "other.txt"));
    EXPECT_FALSE(std::filesystem::exists(TempDir() / "panorama.bmp"));
}

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A drive that links elsewhere, lies open or belongs to someone else: the far
// end is never written or emptied, and the drive is used only when it can be
// made the user's own.
TEST_F(TextureLoadTest, NothingOutsideTheDriveIsWrittenOrRemoved) {
    // drive is the path SetUp gave to the run time, so what a case puts there is what
    // LoadGLTextures meets.
    const std::filesystem::path drive = base_ / "C", outside = base_ / "outside";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // 0 where the drive is refused and the upload is empty, 2048 where it is used.
        int textureWidth;
        const char* said;  // what standard error says once, or "" for nothing
    };
    const Case cases[] = {
        {"a link at C:\\", [&] { std::filesystem::create_directory_symlink(outside, drive); }, 0,
         "/C is a symbolic link"},
        {"a link at C:\\velunra.tmp",
         [&] {
             std::filesystem::create_directory(drive);
             std::filesystem::create_directory_symlink(outside, drive / "velunra.tmp");
         },
         0, "/C/velunra.tmp is a symbolic link"},
        {"a link at the bitmap's path",
         [&] {
             std::filesystem::create_directories(drive / "velunra.tmp");
             // Writing through this link would change the file outside, so the case passes only if
             // the link itself gives way to a new file.
             std::filesystem::create_symlink(outside / "panorama.bmp", drive / "velunra.tmp" / "panorama.bmp");
         },
         2048, ""},
        {"a second name of a file outside at the bitmap's path",
         [&] {
             std::filesystem::create_directories(drive / "velunra.tmp");
             // A hard link looks like a plain file but shares its bytes with the one outside, so
             // truncating or writing it in place would destroy "mine".
             std::filesystem::create_hard_link(outside / "panorama.bmp", drive / "velunra.tmp" / "panorama.bmp");
         },
         2048, ""},
        {"a drive open to others, left over with its folder",
         [&] {
             std::filesystem::create_directories(drive / "velunra.tmp");
             // The modes are set by chmod because the umask would trim those given at creation.
             chmod(drive.c_str(), 0755);
             chmod((drive / "velunra.tmp").c_str(), 0777);
         },
         2048, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // When drive is a link from an earlier round, remove_all takes away the link and not its
        // target.
        std::filesystem::remove_all(drive, ec);
        std::filesystem::remove_all(outside, ec);
        std::filesystem::create_directory(outside);
        WriteFile(outside / "panorama.bmp", {'m', 'i', 'n', 'e'});
        WriteFile(outside / "notes.txt", {'k', 'e', 'e', 'p'});
        c.arrange();
        // Taken after arrange, so a difference can only come from what follows.
        const auto before = Snapshot(outside);
        form_ = std::make_unique<TForm1>();

        testing::internal::CaptureStderr();
        EXPECT_EQ(form_->LoadGLTextures(), -1);
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_EQ(Snapshot(outside), before);
        EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), c.textureWidth);
        EXPECT_TRUE(form_->Foto_Orta_Mesaj.Visible());
        // The expected message also tells the cases apart: with text the drive was refused, with
        // "" it was used and its state is checked.
        if (*c.said) {
            EXPECT_EQ(Count(said, c.said), 1u) << said;
        } else {
            EXPECT_EQ(said, "");
            // Used, and made private; the temporary names are gone.
            struct stat st{};
            ASSERT_EQ(lstat(drive.c_str(), &st), 0);
            // The mask 07777 takes in the set-id and sticky bits, so a drive left at 0755 must end
            // as exactly 0700.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_TRUE(std::filesystem::is_empty(drive));
        }
        const GLuint name = static_cast<GLuint>(form_->view.textureNames[0]);
        glDeleteTextures(1, &name);
    }
}

TEST_F(TextureLoadTest, ADriveOfAnotherUserIsLeftAsItIsAndSaidOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give the drive to another user";
    const std::filesystem::path drive = base_ / "C";
    std::filesystem::create_directories(drive / "velunra.tmp");
    WriteFile(drive / "velunra.tmp" / "panorama.bmp", {'t', 'h', 'e', 'i', 'r', 's'});
    // chown changes only the path it is given, so the drive, the folder and the file are each
    // handed over, after the test has written them.
    for (const auto& p : {drive, drive / "velunra.tmp", drive / "velunra.tmp" / "panorama.bmp"})
        ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    const auto before = Snapshot(drive);

    testing::internal::CaptureStderr();
    EXPECT_EQ(form_->LoadGLTextures(), -1);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(Snapshot(drive), before);
    // A refused drive gives the same empty upload as one that cannot be made, and the notice is
    // still shown.
    EXPECT_EQ(Level0(GL_TEXTURE_WIDTH), 0);
    EXPECT_TRUE(form_->Foto_Orta_Mesaj.Visible());
    EXPECT_EQ(Count(said, "drive C:\\ is not used: " + drive.string() + " belongs to another user"), 1u) << said;
}

}  // namespace
