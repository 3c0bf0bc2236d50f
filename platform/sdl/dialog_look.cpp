// The setup dialog's scale from the desktop's DPI, and its face from fontconfig or built in.
#include "platform/sdl/dialog_look.h"

#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <strings.h>

#include <cstring>

// The face file's bytes are linked into read-only data as they are, 4-byte aligned, followed by a
// 32-bit count that the assembler computes from the two labels, so the size always matches the
// file that was built in.
asm(".section .rodata\n"
    ".balign 4\n"
    ".globl qv_dialog_face\n"
    "qv_dialog_face:\n"
    ".incbin \"" QV_DIALOG_FACE_FILE "\"\n"
    "qv_dialog_face_end:\n"
    ".balign 4\n"
    ".globl qv_dialog_face_size\n"
    "qv_dialog_face_size:\n"
    ".long qv_dialog_face_end - qv_dialog_face\n"
    ".text\n");

namespace {

// The characters of UTF-8 texts, as a fontconfig character set.
FcCharSet* TextCharSet(const char* const* texts, int count) {
  // The caller owns the returned set and must destroy it.
  FcCharSet* set = FcCharSetCreate();
  for (int t = 0; t < count; t++) {
    const FcChar8* text = reinterpret_cast<const FcChar8*>(texts[t]);
    int left = static_cast<int>(std::strlen(texts[t]));
    while (left > 0) {
      FcChar32 c;
      // FcUtf8ToUcs4 returns the bytes one character took: "Başla" is 6 bytes, and its "ş" takes 2
      // of them. A sequence it cannot read ends that text, and the characters before it stay in
      // the set.
      int used = FcUtf8ToUcs4(text, &c, left);
      if (used <= 0) break;
      FcCharSetAddChar(set, c);
      text += used;
      left -= used;
    }
  }
  return set;
}

// A null font set covers nothing. Every wanted character must be in the face's set.
bool Covers(FcCharSet* font, FcCharSet* wanted) { return font && FcCharSetIsSubset(wanted, font); }

// The face formats the dialog's font rasteriser reads.
bool Readable(const char* file) {
  // Only the last dot counts, in any case: "a.b.TTF" is readable, and a name without a dot is not.
  const char* dot = std::strrchr(file, '.');
  return dot && (!strcasecmp(dot, ".ttf") || !strcasecmp(dot, ".otf") || !strcasecmp(dot, ".ttc"));
}

}  // namespace

float SdlXftDpi(const char* resources) {
  if (!resources) return 0;
  // The length of each line leaves out its newline. "Xft.dpi:\t192" gives "\t192", and strtod
  // skips the tab to give 192. A line that is only "Xft.dpi:", or one with no number or one out of
  // range, is passed over, and the first valid line wins.
  for (const char* line = resources; *line;) {
    const char* end = std::strchr(line, '\n');
    size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    if (length > 8 && std::strncmp(line, "Xft.dpi:", 8) == 0) {
      std::string value(line + 8, length - 8);
      char* stop = nullptr;
      double dpi = std::strtod(value.c_str(), &stop);
      if (stop != value.c_str() && dpi > 0 && dpi < 10000) return static_cast<float>(dpi);
    }
    if (!end) break;
    line = end + 1;
  }
  return 0;
}

float SdlDesktopScale() {
  float scale = 1;
  float dpi = 0;
  if (Display* display = XOpenDisplay(nullptr)) {
    dpi = SdlXftDpi(XResourceManagerString(display));
    XCloseDisplay(display);
  }
  if (dpi > 0) {
    // For example, 144 dpi gives 1.5.
    scale = dpi / 96.0f;
  } else if (const char* gdk = std::getenv("GDK_SCALE")) {
    // GDK_SCALE is read as a whole number: "2" gives 2, "1.5" gives 1, and text gives 0, which is
    // then raised to 1.
    scale = static_cast<float>(std::atoi(gdk));
  }
  // 72 dpi gives 0.75 and becomes 1. 480 dpi gives 5 and is capped at 4.
  if (!(scale >= 1)) scale = 1;
  if (scale > 4) scale = 4;
  return scale;
}

bool SdlFontCovers(const char* file, int index, const char* const* texts, int count) {
  int faces = 0;
  FcBlanks* blanks = nullptr;
  FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file), index, blanks, &faces);
  if (!face) return false;
  FcCharSet* charset = nullptr;
  FcCharSet* wanted = TextCharSet(texts, count);
  // The charset belongs to the face pattern, so only wanted and face are destroyed.
  bool covers = FcPatternGetCharSet(face, FC_CHARSET, 0, &charset) == FcResultMatch && Covers(charset, wanted);
  FcCharSetDestroy(wanted);
  FcPatternDestroy(face);
  return covers;
}

bool SdlFindDialogFont(const char* const* texts, int count, std::string* file, int* index) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcCharSet* wanted = TextCharSet(texts, count);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The user's configuration and then the defaults are applied before matching, so the desktop's
  // own choice for sans-serif decides the match.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    // The best match may still lack a letter; a face that would draw "?" is no match.
    FcChar8* path = nullptr;
    FcCharSet* charset = nullptr;
    int faceIndex = 0;
    // When there is no index, faceIndex stays 0, the first face of the file.
    FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && Covers(charset, wanted) &&
        Readable(reinterpret_cast<const char*>(path))) {
      *file = reinterpret_cast<const char*>(path);
      *index = faceIndex;
      found = true;
    }
    // path belongs to match, and *file already holds its own copy of it.
    FcPatternDestroy(match);
  }
  FcCharSetDestroy(wanted);
  FcPatternDestroy(pattern);
  return found;
}
