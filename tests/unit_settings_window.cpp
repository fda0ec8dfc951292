// The settings window's definition: the properties of its form table, read
// from the form object before it is loaded.
#include <gtest/gtest.h>

#include "saver/frm_ayarlar.h"
#include "viewer/constants.h"

// Reads the settings form's properties straight from the shared object that FrmAyarlar() returns,
// without showing or loading it, so the values are those set at construction. The form comes
// first, then its picture box.
TEST(SettingsWindow, ItsDefinitionFollowsTheFormTable) {
    TFrmAyarlar& f = FrmAyarlar();
    EXPECT_EQ(f.Caption, kWindowCaption);
    EXPECT_EQ(f.BorderStyle, forms::Border::FixedSingle);
    EXPECT_TRUE(f.ControlBox);
    EXPECT_TRUE(f.ShowInTaskbar);
    EXPECT_EQ(f.BackColor, 0x00FFFFFFu);
    EXPECT_EQ(f.Scale(), forms::ScaleMode::Twips);
    // A twip is 1/1440 inch, so at 96 dpi, 15 to a pixel, 9750 by 3615 is 650 by 241 pixels.
    EXPECT_EQ(f.DesignClientWidth, 9750);
    EXPECT_EQ(f.DesignClientHeight, 3615);
    EXPECT_EQ(f.Position, forms::StartPosition::CenterScreen);
    EXPECT_EQ(f.FormFont.name, "Times New Roman");
    EXPECT_EQ(f.FormFont.size, 14.25);
    EXPECT_TRUE(f.FormFont.bold && f.FormFont.italic);
    EXPECT_EQ(f.FormFont.charset, 162);

    const forms::PictureBox& box = f.Picture1;
    EXPECT_EQ(box.BorderStyle, forms::Border::FixedSingle);
    EXPECT_EQ(box.BackColor, 0x80000005u) << "the system's window colour";
    EXPECT_EQ(box.ForeColor, 0x80000008u) << "the system's window-text colour";
    EXPECT_EQ(box.TabIndex, 0);
    EXPECT_EQ(box.GetPicture().Width(), 650);
    EXPECT_EQ(box.GetPicture().Height(), 286);
}
