// The texture kit: RGBA8 textures made from compact sources, uploaded once, blurred and drawn as quads.
#pragma once
#include <cstdint>

// An RGBA8 image in main memory and the OpenGL texture object made from it. A zero-filled
// record is a valid empty texture.
struct Texture {
  int32_t width;
  int32_t height;
  uint32_t pixelCount;  // width * height
  uint8_t* pixels;      // R, G, B, A per pixel, row 0 first; null when no buffer is held
  uint32_t glName;      // 0 until uploaded
};

// The texture flag word.
enum : uint32_t {
  TextureFlagRgb = 0x01,        // fill from an RGB source
  TextureFlagPalette = 0x02,    // fill from a palettized source (768-byte palette, then indices)
  TextureFlagRuns = 0x04,       // fill from two-colour runs
  TextureFlagAlloc = 0x08,      // allocate a zero-filled buffer and fill nothing
  TextureFlagBlurAlpha = 0x10,  // the blur averages alpha too
  TextureFlagUpload = 0x20,     // upload as the last step of creation
};
#ifndef QV_FLAG_FREE_SOURCE_DEFINED
#define QV_FLAG_FREE_SOURCE_DEFINED
// Shared with the geometry kit: release the source when the operation is done.
constexpr uint32_t FlagFreeSource = 0x80;
#endif

// The wrap mode TextureUpload gives both axes; GL_REPEAT (0x2901) except while captions are built.
extern int32_t TextureWrapMode;

// Sets the sizes, allocates a zero-filled buffer when any of flags & 0xF is set, fills it from
// `source` by the first of Rgb, Palette, Runs that is set, and uploads with TextureFlagUpload.
// colourA and colourB are packed 0xRRGGBBAA (runs only); alpha goes with Rgb and Palette.
void TextureCreate(Texture* texture, int32_t width, int32_t height, uint32_t flags,
                   const uint8_t* source = nullptr, uint32_t colourA = 0, uint32_t colourB = 0,
                   uint8_t alpha = 0);

// Makes a new OpenGL texture object from the pixels (linear filtering, TextureWrapMode, modulate)
// and leaves it bound.
void TextureUpload(Texture* texture);

// Releases the pixel buffer; the sizes and glName stay, so an uploaded texture still draws.
void TextureFreePixels(Texture* texture);

// One pass: each pixel becomes the mean of its four diagonal neighbours, wrapping at the edges.
// Colour only, or alpha too with TextureFlagBlurAlpha; FlagFreeSource releases the source's
// pixels. The destination must hold no buffer.
void TextureBlur(Texture* source, Texture* destination, uint32_t flags);

// passPairs times a -> b -> a; the result ends in a. With FlagFreeSource b ends empty.
void TextureBlurPasses(Texture* a, Texture* b, int32_t passPairs, uint32_t flags);

// The texture on the axis-aligned rectangle centred on (x, y, z) in the current model-view
// space; row 0 lies along the low-y edge. Texturing is switched on for the quad only.
void DrawTexturedQuad(const Texture& texture, float x, float y, float z, float halfWidth,
                      float halfHeight);
