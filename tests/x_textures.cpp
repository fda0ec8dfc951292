// The panorama texture inside the running viewer: the choice by the largest
// texture size, the upload, and the temporary files of the loading. The test
// binary links the GL shim ahead of libGL, so the environment forces what
// glGetIntegerv(GL_MAX_TEXTURE_SIZE) answers, and its log shows the upload.
#include <GL/gl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "forms/paths.h"
#include "forms/picture.h"
#include "support/gl_log.h"
#include "support/viewer_fixture.h"
#include "viewer/texture_bitmap.h"

namespace {

struct Choice {
    const char* maxTextureSize;
    int textureWidth;
    bool lowQuality;
};
void PrintTo(const Choice& c, std::ostream* os) { *os << "largest texture size " << c.maxTextureSize; }

class TextureChoiceTest : public ViewerTest, public ::testing::WithParamInterface<Choice> {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        setenv("VELUNRA_TEST_MAX_TEXTURE_SIZE", GetParam().maxTextureSize, 1);
        velunra_gl_log_start();  // the load, from its first call
        ViewerTest::SetUp();
        velunra_gl_log_stop();
    }
};

}  // namespace

TEST_P(TextureChoiceTest, PicksThePictureAndTheNotice) {
    GLint reported = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &reported);
    ASSERT_EQ(reported, std::atoi(GetParam().maxTextureSize)) << "the shim is not in front of libGL";

    ASSERT_EQ(F().view.textureNames.size(), 2u);
    EXPECT_NE(F().view.textureNames[0], 0);
    EXPECT_EQ(F().view.textureNames[1], 0);
    GLint bound = 0, width = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, F().view.textureNames[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, GetParam().textureWidth);

    forms::PictureBox& shown = GetParam().lowQuality ? F().Foto_Dusuk_Mesaj : F().Foto_Orta_Mesaj;
    forms::PictureBox& hidden = GetParam().lowQuality ? F().Foto_Orta_Mesaj : F().Foto_Dusuk_Mesaj;
    EXPECT_TRUE(shown.Visible());
    EXPECT_FALSE(hidden.Visible());
    // Centred on the screen, as the X server shows it.
    const auto g = testx::GeometryOf(shown.hWnd());
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->viewable);
    // The geometry is the inside of the one-pixel border, which is part of the 610 x 80.
    EXPECT_EQ(g->x - 1, 1024 / 2 - 305);
    EXPECT_EQ(g->y - 1, 768 / 2 - 40);
    EXPECT_EQ(g->width + 2, 610);
    EXPECT_EQ(g->height + 2, 80);
}

// The upload takes the chosen picture as three components in blue, green, red
// order, bottom row first: the texture holds the picture's own colours, upright.
TEST_P(TextureChoiceTest, UploadsThePictureAsThreeComponentsFromBgrRows) {
    const std::string side = std::to_string(GetParam().textureWidth);
    const std::vector<std::string> want = {
        "glBindTexture(0x0DE1, " + std::to_string(F().view.textureNames.at(0)) + ")",
        "glTexParameteri(0x0DE1, 0x2800, 0x2601)",  // magnifying: linear
        "glTexParameteri(0x0DE1, 0x2801, 0x2601)",  // minifying: linear
        "glTexImage2D(0x0DE1, 0, 3, " + side + ", " + side + ", 0, 0x80E0, 0x1401, data)",
    };
    // Nothing else of the texture's state is set: the unpack alignment stays at 4.
    EXPECT_EQ(gllog::Recording::Entries({"glBindTexture", "glTexParameteri", "glPixelStorei", "glTexImage2D"}), want);

    auto level0 = [](GLenum what) {
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &v);
        return v;
    };
    const GLint format = level0(GL_TEXTURE_INTERNAL_FORMAT);
    EXPECT_TRUE(format == 3 || format == GL_RGB) << format;
    EXPECT_EQ(level0(GL_TEXTURE_ALPHA_SIZE), 0);
    EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), GetParam().textureWidth);

    const forms::PictureBox& holder = GetParam().textureWidth == 1024 ? F().Foto_Kucuk : F().Foto_Buyuk;
    const std::vector<uint8_t> rgb = holder.GetPicture().DecodeRgb();
    const size_t row = static_cast<size_t>(GetParam().textureWidth) * 3;
    ASSERT_EQ(rgb.size(), row * GetParam().textureWidth);
    std::vector<uint8_t> texels(rgb.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    // Texture row r is picture row (height - 1 - r), in red, green, blue.
    int wrongRows = 0, first = -1;
    for (size_t r = 0, n = static_cast<size_t>(GetParam().textureWidth); r < n; ++r)
        if (!std::equal(texels.begin() + r * row, texels.begin() + (r + 1) * row, rgb.begin() + (n - 1 - r) * row)) {
            if (first < 0) first = static_cast<int>(r);
            ++wrongRows;
        }
    EXPECT_EQ(wrongRows, 0) << "the first is texture row " << first;
}

INSTANTIATE_TEST_SUITE_P(MaxTextureSize, TextureChoiceTest,
                         ::testing::Values(Choice{"1024", 1024, true}, Choice{"0", 2048, false},
                                           Choice{"512", 2048, false}, Choice{"2048", 2048, false},
                                           Choice{"4096", 2048, false}, Choice{"1023", 2048, false}),
                         [](const auto& info) { return std::string("Max") + info.param.maxTextureSize; });

// ---- The temporary files of the loading ---------------------------------------

namespace {

// What happens to the names in a folder, as inotify reports it: "CREATE x",
// "DELETE x", "MOVED_TO x", "MODIFY x", and "DELETE_SELF" for the folder itself.
class FolderWatch {
public:
    FolderWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderWatch() {
        if (fd_ >= 0) close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;

    // Watches folder; its events carry the label.
    void Add(const std::filesystem::path& folder, const std::string& label) {
        const int wd = inotify_add_watch(fd_, folder.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_DELETE_SELF);
        ASSERT_GE(wd, 0) << folder;
        labels_.resize(std::max<size_t>(labels_.size(), wd + 1));
        labels_[wd] = label;
    }

    // The events so far, in order: "label: EVENT name".
    std::vector<std::string> Events() {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                p += sizeof(inotify_event) + e->len;
                const std::string name = e->len ? std::string(e->name) : "";
                const char* what = e->mask & IN_CREATE        ? "CREATE"
                                   : e->mask & IN_DELETE      ? "DELETE"
                                   : e->mask & IN_MOVED_FROM  ? "MOVED_FROM"
                                   : e->mask & IN_MOVED_TO    ? "MOVED_TO"
                                   : e->mask & IN_MODIFY      ? "MODIFY"
                                   : e->mask & IN_DELETE_SELF ? "DELETE_SELF"
                                                              : nullptr;
                if (what) events_.push_back(labels_.at(e->wd) + ": " + what + (name.empty() ? "" : " " + name));
            }
        return events_;
    }

private:
    int fd_;
    std::vector<std::string> labels_;
    std::vector<std::string> events_;
};

// A small 24-bit bitmap file that is not the panorama.
void WriteLeftoverBitmap(const std::filesystem::path& p) {
    uint8_t bmp[54 + 4 * 12] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, sizeof bmp);
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    bmp[26] = 1;
    bmp[28] = 24;
    std::fill(bmp + 54, bmp + sizeof bmp, 0xAB);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
}

enum class Leftover { None, Folder, FolderAndBitmap };
std::string LeftoverName(Leftover l) {
    return l == Leftover::None ? "Nothing" : l == Leftover::Folder ? "TheFolder" : "TheFolderAndTheBitmap";
}
void PrintTo(Leftover l, std::ostream* os) { *os << LeftoverName(l); }

// The viewer loaded over what an earlier run may have left in its temporary
// folder, with the folders of drive C:\ watched from before the load on.
class TemporaryFilesTest : public ViewerTest, public ::testing::WithParamInterface<Leftover> {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        folder_ = forms::HostPath(kTextureTempDirectory);
        bitmap_ = forms::HostPath(kTextureTempFile);
        name_ = folder_.filename().string();
        ASSERT_EQ(bitmap_.parent_path(), folder_);
        ASSERT_FALSE(std::filesystem::exists(folder_));
        if (GetParam() != Leftover::None) std::filesystem::create_directory(folder_);
        if (GetParam() == Leftover::FolderAndBitmap) WriteLeftoverBitmap(bitmap_);
        watch_.Add(folder_.parent_path(), "C:");
        if (GetParam() != Leftover::None) watch_.Add(folder_, "leftover");
        velunra_gl_log_start();
        ViewerTest::SetUp();
        velunra_gl_log_stop();
    }

    std::filesystem::path folder_, bitmap_;
    std::string name_;
    FolderWatch watch_;
};

}  // namespace

// Leftovers go first (the bitmap, then its folder, before anything is written),
// then a new folder holds the bitmap of the chosen picture, which is what the
// upload takes, and the folder goes again before the viewer runs.
TEST_P(TemporaryFilesTest, LeftoversGoFirstAndTheFolderGoesAfterTheUpload) {
    std::vector<std::string> want;
    if (GetParam() == Leftover::FolderAndBitmap) want.push_back("leftover: DELETE " + bitmap_.filename().string());
    if (GetParam() != Leftover::None) want.insert(want.end(), {"leftover: DELETE_SELF", "C:: DELETE " + name_});
    want.insert(want.end(), {"C:: CREATE " + name_, "C:: DELETE " + name_});
    std::vector<std::string> events = watch_.Events();
    // Only the temporary folder's own name counts in the drive's folder.
    std::erase_if(events, [&](const std::string& e) {
        return e.starts_with("C:: ") && !e.ends_with(" " + name_);
    });
    EXPECT_EQ(events, want);
    EXPECT_FALSE(std::filesystem::exists(folder_));
    EXPECT_EQ(gllog::Recording::Entries({"glTexImage2D"}),
              std::vector<std::string>{"glTexImage2D(0x0DE1, 0, 3, 2048, 2048, 0, 0x80E0, 0x1401, data)"})
        << "the leftover bitmap is not what is loaded";
}

INSTANTIATE_TEST_SUITE_P(LeftFromAnEarlierRun, TemporaryFilesTest,
                         ::testing::Values(Leftover::None, Leftover::Folder, Leftover::FolderAndBitmap),
                         [](const auto& info) { return LeftoverName(info.param); });
