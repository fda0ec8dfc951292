#include "saver/frm_ayarlar.h"

#include "viewer/constants.h"

TFrmAyarlar& FrmAyarlar() {
    static TFrmAyarlar* form = new TFrmAyarlar;  // lives as long as the process
    return *form;
}

TFrmAyarlar::TFrmAyarlar() : forms::Form("FrmAyarlar"), Picture1(*this, "Picture1") {
    Caption = kWindowCaption;
    BorderStyle = forms::Border::FixedSingle;
    ControlBox = true;
    ShowInTaskbar = true;
    BackColor = forms::vbWhite;
    SetScale(forms::ScaleMode::Twips);
    DesignClientWidth = 9750;
    DesignClientHeight = 3615;
    Position = forms::StartPosition::CenterScreen;
    FormFont = forms::Font{"Times New Roman", 14.25, true, true, 162};

    // The chart is drawn unscaled from the inner top-left corner; the box is
    // narrower and lower than the chart, so its right and bottom are cut off.
    Picture1.SetDesignPlace(0, 0, 9735, 3615);
    Picture1.BorderStyle = forms::Border::FixedSingle;
    Picture1.BackColor = forms::vbWindowBackground;
    Picture1.ForeColor = forms::vbWindowText;
    Picture1.SetScale(forms::ScaleMode::Twips);
    Picture1.TabIndex = 0;
    Picture1.SetPicture(forms::LoadEmbeddedPicture("key_chart"));
}
