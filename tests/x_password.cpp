// The password routine needs the viewer window's handle, which loads it.
#include <gtest/gtest.h>

#include "forms/testing.h"
#include "saver/password_state.h"
#include "support/fresh_process.h"
#include "support/xserver.h"
#include "viewer/form1.h"

TEST(VerifyPassword, LoadsTheViewerWithoutShowingItAndAccepts) {
    TESTX_IN_FRESH_PROCESS();  // the viewer window must not be loaded yet
    forms::testing::InterceptEnd(true);
    ASSERT_FALSE(Form1().Loaded());
    EXPECT_EQ(EkranKoruYordam::VerifyPassword(), 1);
    EXPECT_TRUE(Form1().Loaded());
    EXPECT_FALSE(Form1().Shown());
    const auto g = testx::GeometryOf(Form1().hWnd());
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->viewable);
    // The load ran its set-up: the texture is there.
    EXPECT_EQ(Form1().view.textureNames.size(), 2u);
}
