// Message boxes are user32's: the run time's boxes and the password box meet
// in MessageBoxA, which also writes them to standard error.
#include <gtest/gtest.h>

#include "forms/forms.h"
#include "support/xserver.h"
#include "win32/mpr.h"
#include "win32/user32.h"

namespace {

// Recording stays on: no test of this process wants a modal box.
struct Recording {
    Recording() {
        win32::RecordMessageBoxes(true);
        // The list belongs to the whole process and may already hold boxes of earlier tests, so
        // this start index marks where the current test's boxes begin.
        before = win32::MessageBoxes().size();
    }
    // Needs at least one recorded box, since back() on an empty vector is undefined.
    const win32::ShownMessageBox& Last() const { return win32::MessageBoxes().back(); }
    size_t Added() const { return win32::MessageBoxes().size() - before; }
    size_t before;
};

}  // namespace

TEST(MessageBoxes, TheRunTimesBoxesAndThePasswordBoxAreUser32Boxes) {
    Recording r;
    ::testing::internal::CaptureStderr();
    // The 16 must come back below as the recorded type MB_ICONHAND.
    EXPECT_EQ(forms::MsgBox("Run-time error '6':\n\nOverflow", 16, "Velunra"), 1);
    EXPECT_EQ(forms::MsgBox("plain", 0, "Title", 4242), 1);
    EXPECT_EQ(PwdChangePasswordA("SCRSAVE", 2048, 0, 0), 0u);
    EXPECT_EQ(MessageBoxA(0, "no caption", nullptr, MB_OK), IDOK);
    // Ends the capture before the ASSERT below, which could leave the test early with standard
    // error still redirected.
    const std::string err = ::testing::internal::GetCapturedStderr();

    // An ASSERT, because the indexes up to r.before + 2 would run past the end if boxes were
    // missing.
    ASSERT_EQ(r.Added(), 4u);
    const auto& boxes = win32::MessageBoxes();
    const auto& stop = boxes[r.before];
    EXPECT_EQ(stop.caption, "Velunra");
    EXPECT_EQ(stop.text, "Run-time error '6':\n\nOverflow");
    EXPECT_EQ(stop.type, MB_ICONHAND);
    EXPECT_EQ(stop.owner, 0u);
    EXPECT_EQ(boxes[r.before + 1].owner, 4242u);
    const auto& password = boxes[r.before + 2];
    EXPECT_EQ(password.caption, win32::kPasswordBoxTitle);
    EXPECT_EQ(password.text, win32::kPasswordBoxText);
    EXPECT_EQ(password.type, MB_OK);
    EXPECT_EQ(password.owner, 2048u);
    // A null caption is recorded as "Error".
    EXPECT_EQ(r.Last().caption, "Error");
    // One "caption: text" entry per box in call order; line breaks inside a text stay as they are.
    EXPECT_EQ(err, "Velunra: Run-time error '6':\n\nOverflow\nTitle: plain\n" + std::string(win32::kPasswordBoxTitle) +
                       ": " + win32::kPasswordBoxText + "\nError: no caption\n");
}

TEST(MessageBoxes, WithoutADisplayOnlyStandardErrorShowsThem) {
    // A separate process, whose boxes never enter this process's list, so only its exit code and
    // standard error can be checked.
    testx::Process p({"/a", "0"}, {"DISPLAY="});
    EXPECT_EQ(p.Wait(), 0);
    // An exact match, so any further output on standard error, such as a complaint about the
    // display, fails the test.
    EXPECT_EQ(p.Stderr(), std::string(win32::kPasswordBoxTitle) + ": " + win32::kPasswordBoxText + "\n");
}
