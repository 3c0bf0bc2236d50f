// How large the setup dialog is drawn and with which face: the desktop's DPI, and a font found
// through fontconfig that has every letter of the dialog's texts.
#pragma once

#include <string>

// The Xft.dpi value of an X resource string ("Xft.dpi:\t192\n..."), 0 when there is none.
float SdlXftDpi(const char* resources);

// The desktop's scale for the dialog, dpi / 96 from Xft.dpi (what desktops set for their own
// programs' text), else GDK_SCALE, else 1; kept between 1 and 4.
float SdlDesktopScale();

// A font file (and face index in it) that fontconfig gives for a sans-serif dialog face and that
// has a glyph for every character of the texts (UTF-8). False when there is none: the dialog
// then uses its built-in face.
bool SdlFindDialogFont(const char* const* texts, int count, std::string* file, int* index);

// Whether the font file's face has a glyph for every character of the texts.
bool SdlFontCovers(const char* file, int index, const char* const* texts, int count);

// The built-in face: DejaVu Sans cut down to Latin-1 and the Turkish letters.
extern "C" const unsigned char qv_dialog_face[];
extern "C" const unsigned int qv_dialog_face_size;
