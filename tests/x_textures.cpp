// The texture choice by the largest texture size, inside the running viewer.
// The test binary links the GL shim ahead of libGL, so the environment forces
// what glGetIntegerv(GL_MAX_TEXTURE_SIZE) answers.
#include <GL/gl.h>

#include <cstdlib>
#include <string>

#include "support/viewer_fixture.h"

namespace {

struct Choice {
    const char* maxTextureSize;
    int textureWidth;
    bool lowQuality;
};

class TextureChoiceTest : public ViewerTest, public ::testing::WithParamInterface<Choice> {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        setenv("VELUNRA_TEST_MAX_TEXTURE_SIZE", GetParam().maxTextureSize, 1);
        ViewerTest::SetUp();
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

INSTANTIATE_TEST_SUITE_P(MaxTextureSize, TextureChoiceTest,
                         ::testing::Values(Choice{"1024", 1024, true}, Choice{"0", 2048, false},
                                           Choice{"512", 2048, false}, Choice{"2048", 2048, false},
                                           Choice{"4096", 2048, false}, Choice{"1023", 2048, false}),
                         [](const auto& info) { return std::string("Max") + info.param.maxTextureSize; });

TEST_F(ViewerTest, TheNoticeShowsForAboutFiveSecondsThenGoesForGood) {
    EXPECT_TRUE(F().Foto_Orta_Mesaj.Visible());
    EXPECT_TRUE(PumpUntil([] { return !Form1().Foto_Orta_Mesaj.Visible(); }, 8000));
    EXPECT_FALSE(F().Timer2.Enabled());
    EXPECT_FALSE(testx::GeometryOf(F().Foto_Orta_Mesaj.hWnd())->viewable);
}
