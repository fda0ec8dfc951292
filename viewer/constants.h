// Texts and numbers of the program that are ours to choose, in one place.
#pragma once

// The caption of all three windows, and the key of the single-instance check.
inline constexpr const char* kWindowCaption = "Velunra Ekran Koruyucusu";
// The title that message boxes give the application.
inline constexpr const char* kApplicationTitle = "Velunra";
// The support line named by the set-up failure box.
inline constexpr const char* kSupportTelephone = "(0212) 555 01 00";
// The maker's web address on the preview panel (it must fit a 152-pixel preview).
inline constexpr const char* kMakerWebAddress = "velunra.example";
