// Texture creation from RGB, palettized and run-length sources, upload to OpenGL, release.
#include "texture/texture.h"

#include "platform/gl.h"
#include "platform/platform.h"
#include "shell/alloc.h"

// Read at each TextureUpload, so a change only affects textures uploaded after it.
int32_t TextureWrapMode = GL_REPEAT;

// Three source bytes per pixel, with the same alpha given to every pixel.
static void FillRgb(uint8_t* out, uint32_t count, const uint8_t* source, uint8_t alpha) {
  for (uint32_t i = 0; i < count; ++i, out += 4, source += 3) {
    out[0] = source[0];
    out[1] = source[1];
    out[2] = source[2];
    out[3] = alpha;
  }
}

static void FillPalette(uint8_t* out, uint32_t count, const uint8_t* source, uint8_t alpha) {
  // The 768-byte palette holds 256 RGB entries; one index byte per pixel follows it, and each
  // index selects three bytes.
  const uint8_t* indices = source + 768;
  for (uint32_t i = 0; i < count; ++i, out += 4) {
    const uint8_t* entry = source + 3u * indices[i];
    out[0] = entry[0];
    out[1] = entry[1];
    out[2] = entry[2];
    out[3] = alpha;
  }
}

// Runs alternate between colour A and colour B; a run of 0 only hands over to the other colour.
// Run data that adds up to more than the pixel count stops at the last pixel.
static void FillRuns(uint8_t* out, uint32_t count, const uint8_t* source, uint32_t colourA,
                     uint32_t colourB) {
  // One run byte per run, with the colour alternating by run number. Example: 10 pixels with runs
  // {3, 0, 20} give 3 pixels of A, none of B, then A cut to the 7 pixels left.
  uint32_t p = 0;
  for (uint32_t r = 0; p < count; ++r) {
    uint32_t colour = (r & 1) ? colourB : colourA;
    uint32_t length = source[r];
    if (length > count - p) length = count - p;
    for (uint32_t n = 0; n < length; ++n, ++p) {
      uint8_t* pixel = out + 4u * p;
      pixel[0] = uint8_t(colour >> 24);
      pixel[1] = uint8_t(colour >> 16);
      pixel[2] = uint8_t(colour >> 8);
      pixel[3] = uint8_t(colour);
    }
  }
}

void TextureCreate(Texture* texture, int32_t width, int32_t height, uint32_t flags,
                   const uint8_t* source, uint32_t colourA, uint32_t colourB, uint8_t alpha) {
  texture->width = width;
  texture->height = height;
  texture->pixelCount = uint32_t(width) * uint32_t(height);
  // Any of Rgb, Palette, Runs or Alloc allocates four bytes per pixel; Alloc alone leaves the
  // buffer unfilled.
  if (flags & 0xF) {
    texture->pixels = static_cast<uint8_t*>(AllocOrDie(size_t(4) * texture->pixelCount));
    if (flags & TextureFlagRgb)
      FillRgb(texture->pixels, texture->pixelCount, source, alpha);
    else if (flags & TextureFlagPalette)
      FillPalette(texture->pixels, texture->pixelCount, source, alpha);
    else if (flags & TextureFlagRuns)
      FillRuns(texture->pixels, texture->pixelCount, source, colourA, colourB);
  }
  // Comes after the fill so the uploaded image holds the filled pixels.
  if (flags & TextureFlagUpload) TextureUpload(texture);
}

void TextureUpload(Texture* texture) {
  glGenTextures(1, &texture->glName);
  glBindTexture(GL_TEXTURE_2D, texture->glName);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, TextureWrapMode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, TextureWrapMode);
  // Rows go up in pixel order and the bytes are R, G, B, A, matching the buffer layout.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width, texture->height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, texture->pixels);
}

void TextureFreePixels(Texture* texture) {
  PlatformGlobalFree(texture->pixels);
  // Cleared so the record shows no buffer held, which TextureBlur requires of a destination.
  texture->pixels = nullptr;
}
