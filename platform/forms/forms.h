// The forms run time: forms, picture boxes, labels and timers with their
// events, the screen, the application object, message boxes, the command
// line and the end statement.
//
// A form is a top-level window of the layer, a picture box a child window;
// labels are drawn by their container with gdi32's text calls, pictures with
// SetDIBitsToDevice; timers are window timers of their container. The forms'
// own window procedure turns the layer's messages into events, so a procedure
// hooked in front of it that passes messages on leaves every event working.
//
// Left out: everything the program does not use (menus, other controls, drag
// and drop, graphics methods, data binding).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/picture.h"
#include "forms/runtime.h"
#include "win32/windef.h"

namespace forms {

enum class ScaleMode { Twips, Pixels };
enum class Border { None, FixedSingle };
enum class WindowState { Normal, Maximized };
enum class StartPosition { Manual, CenterScreen };

// Colours as the run time writes them: &H00BBGGRR, or a system colour
// (&H80000005 window background, &H80000008 window text, &H8000000F button
// face, &H80000012 button text).
using Color = uint32_t;
constexpr Color vbBlack = 0x000000, vbWhite = 0xFFFFFF, vbRed = 0x0000FF;
constexpr Color vbWindowBackground = 0x80000005, vbWindowText = 0x80000008,
                vbButtonFace = 0x8000000F, vbButtonText = 0x80000012;

struct Font {
    std::string name = "MS Sans Serif";
    double size = 8.25;  // points
    bool bold = false;
    bool italic = false;
    int charset = 0;
};

class Form;
class Container;

// A control's place in its container, in the container's scale.
class Control {
public:
    Control(Container& parent, std::string name);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& Name() const { return name_; }
    Container& Parent() const { return parent_; }
    Form& OwnerForm() const;

    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void SetLeft(double v);
    void SetTop(double v);
    void SetWidth(double v);
    void SetHeight(double v);
    void Move(double left, double top, double width, double height);

    bool Visible() const { return visible_; }
    void SetVisible(bool v);

    // The place as the form's definition stores it, in twips; turned into
    // the container's scale when the form loads.
    void SetDesignPlace(double left, double top, double width, double height);

protected:
    friend class Form;
    virtual void Create() {}   // when the form loads
    virtual void Destroy() {}  // when it unloads
    virtual void PlaceChanged() {}
    virtual void VisibilityChanged() {}

    bool Created() const;
    // Pixels of the container for a value in its scale.
    int PxX(double v) const;
    int PxY(double v) const;

    Container& parent_;
    std::string name_;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool design_ = false;
    double designL_ = 0, designT_ = 0, designW_ = 0, designH_ = 0;
};

// Something that holds controls: a form or a picture box.
class Container {
public:
    virtual ~Container() = default;
    virtual Form& OwnerForm() = 0;
    virtual HWND hWnd() = 0;
    ScaleMode Scale() const { return scale_; }
    void SetScale(ScaleMode s) { scale_ = s; }
    // Inner size in the container's own scale.
    virtual double ScaleWidth() = 0;
    virtual double ScaleHeight() = 0;
    // Twips per unit of this container's scale, horizontally and vertically.
    double UnitTwipsX() const;
    double UnitTwipsY() const;

    std::vector<Control*>& Children() { return children_; }
    virtual bool IsCreated() const = 0;

protected:
    ScaleMode scale_ = ScaleMode::Twips;
    std::vector<Control*> children_;
};

class Timer : public Control {
public:
    Timer(Container& parent, std::string name, uint32_t intervalMs, bool enabled = true);
    ~Timer() override;
    uint32_t Interval() const { return interval_; }
    void SetInterval(uint32_t ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);

    std::function<void()> OnTimer;

    // Called by the form's procedure on WM_TIMER.
    void Fire();
    UINT TimerId() const { return id_; }

protected:
    void Create() override;
    void Destroy() override;

private:
    void Arm();
    uint32_t interval_;
    bool enabled_;
    bool armed_ = false;
    UINT id_;
    HWND armedOn_ = 0;
};

class Label : public Control {
public:
    Label(Container& parent, std::string name);
    ~Label() override;
    std::string Caption;
    Font LabelFont;
    Color ForeColor = vbWindowText;
    bool Transparent = true;
    bool AutoSize = true;
    // Draws the label into its container (called when the container paints).
    void Draw();

protected:
    void Create() override;
    void PlaceChanged() override;
    void VisibilityChanged() override;
};

class PictureBox : public Control, public Container {
public:
    PictureBox(Container& parent, std::string name);
    ~PictureBox() override;

    Border BorderStyle = Border::FixedSingle;
    Color BackColor = vbButtonFace;
    // The colour the box's own drawing methods would draw in; the program
    // draws nothing in its boxes, so only the definition carries it.
    Color ForeColor = vbButtonText;
    bool AutoRedraw = false;
    bool BlankPointer = false;  // custom pointer without an image
    bool CarriesGL = false;     // created with the GL-capable visual
    int TabIndex = 0;

    void SetPicture(Picture p);
    const Picture& GetPicture() const { return picture_; }

    HWND hWnd() override;
    HDC hDC();
    Form& OwnerForm() override { return Control::OwnerForm(); }
    double ScaleWidth() override;
    double ScaleHeight() override;
    void SetFocus();

    std::function<void(int16_t& keyCode, int16_t shift)> KeyDown;
    std::function<void(int16_t button, int16_t shift, float x, float y)> MouseMove;
    std::function<void()> Paint;

    // Inner size in pixels (without the border).
    int InnerPixelWidth() const;
    int InnerPixelHeight() const;
    bool IsCreated() const override { return hwnd_ != 0; }
    // Draws the picture and the labels (on WM_PAINT).
    void DrawContents();

protected:
    friend class Form;
    void Create() override;
    void Destroy() override;
    void PlaceChanged() override;
    void VisibilityChanged() override;

private:
    void ApplyGeometry();
    int BorderPx() const { return BorderStyle == Border::FixedSingle ? 1 : 0; }
    Picture picture_;
    HWND hwnd_ = 0;
    std::vector<uint8_t> dib_;  // the picture's rows as a 24-bit bitmap, made when first drawn
};

class Form : public Container {
public:
    explicit Form(std::string name);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Settings of the form's definition; set before it loads.
    std::string Caption;
    Border BorderStyle = Border::FixedSingle;
    bool ControlBox = true;
    bool ShowInTaskbar = true;
    WindowState StartState = WindowState::Normal;
    StartPosition Position = StartPosition::Manual;
    Color BackColor = vbButtonFace;
    bool AutoRedraw = false;
    bool KeyPreview = false;
    Font FormFont;
    // Laid-out client area in twips.
    double DesignClientWidth = 4800, DesignClientHeight = 3600;

    const std::string& Name() const { return name_; }
    bool Loaded() const { return loaded_; }
    bool Shown() const { return shown_; }

    // Load without showing: creates the window and controls, raises Load.
    void Load();
    // Show modeless (loads first).
    void Show();
    void Hide();
    // Raises Unload (which may cancel), then destroys the window.
    void Unload();

    HWND hWnd() override;  // loads the form when it is not loaded
    Form& OwnerForm() override { return *this; }
    bool IsCreated() const override { return hwnd_ != 0; }
    // Draws the labels that sit directly on the form.
    void DrawLabels();

    // Outer place and size in twips.
    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void SetWidth(double twips);
    void SetHeight(double twips);
    void Move(double left, double top, double width, double height);
    double ScaleWidth() override;
    double ScaleHeight() override;

    // Events.
    virtual void Form_Load() {}
    virtual void Form_Resize() {}
    virtual void Form_Activate() {}
    virtual void Form_Deactivate() {}
    virtual void Form_Unload(int16_t& cancel) {}
    virtual void Form_Terminate() {}

    // Inner (client) size in pixels.
    int ClientPixelWidth() const { return clientW_; }
    int ClientPixelHeight() const { return clientH_; }

    // The run time's own window procedure for forms and picture boxes.
    static LRESULT FormsProc(HWND, UINT, WPARAM, LPARAM);

private:
    friend class Control;
    friend class PictureBox;
    void ApplyGeometry();
    void SizeChanged(int w, int h);
    void Activated();
    std::string name_;
    bool loaded_ = false, shown_ = false, placed_ = false;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int clientW_ = 0, clientH_ = 0;
    int lastResizeW_ = -1, lastResizeH_ = -1;
    HWND hwnd_ = 0;
    std::vector<Control*> controls_;  // every control of the form, in definition order
};

// The screen and the application.
namespace Screen {
double Width();   // twips
double Height();  // twips
double TwipsPerPixelX();
double TwipsPerPixelY();
}  // namespace Screen

namespace App {
extern std::string Title;
bool TaskVisible();
void SetTaskVisible(bool visible);
}  // namespace App

// The argument text: the command-line arguments joined by single spaces.
std::string Command();

// MsgBox(prompt, buttons, title): user32's MessageBoxA, so only OK (0) and the
// stop icon (16) are shown. Returns 1 (vbOK).
int MsgBox(const std::string& prompt, int buttons, const std::string& title);
// The same, owned by a window when owner names an existing window, of the
// program or not; otherwise it has no owner.
int MsgBox(const std::string& prompt, int buttons, const std::string& title, HWND owner);

// The end statement: flushes the X connection and ends the process at once,
// status 0.
[[noreturn]] void End();

// Lets the message loop run once (handles what is pending, then returns).
void DoEvents();

// Runs the program: Main, then the message loop while any form is loaded.
// Event failures show the run time's error box and end with status 1.
int Run(int argc, char** argv, void (*main)());

// Forms that are loaded now.
const std::vector<Form*>& LoadedForms();

}  // namespace forms
