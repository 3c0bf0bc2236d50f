// The wrap-around blur: each pixel takes the mean of its four diagonal neighbours.
#include "texture/texture.h"

void TextureBlur(Texture* source, Texture* destination, uint32_t flags) {
  const uint32_t w = uint32_t(source->width);
  const uint32_t h = uint32_t(source->height);
  TextureCreate(destination, source->width, source->height, TextureFlagAlloc);
  const uint32_t channels = (flags & TextureFlagBlurAlpha) ? 4 : 3;
  const uint8_t* in = source->pixels;
  uint8_t* out = destination->pixels;
  for (uint32_t y = 0; y < h; ++y) {
    // Neighbours wrap to the opposite edge for every size, not only powers of two.
    const uint32_t yd = (y == 0 ? h : y) - 1;
    const uint32_t yu = (y + 1 == h) ? 0 : y + 1;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t xl = (x == 0 ? w : x) - 1;
      const uint32_t xr = (x + 1 == w) ? 0 : x + 1;
      const uint8_t* a = in + 4 * (yd * w + xl);
      const uint8_t* b = in + 4 * (yu * w + xl);
      const uint8_t* c = in + 4 * (yd * w + xr);
      const uint8_t* d = in + 4 * (yu * w + xr);
      uint8_t* o = out + 4 * (y * w + x);
      for (uint32_t k = 0; k < channels; ++k)
        o[k] = uint8_t((uint32_t(a[k]) + b[k] + c[k] + d[k]) >> 2);
      if (channels == 3) o[3] = in[4 * (y * w + x) + 3];
    }
  }
  if (flags & FlagFreeSource) TextureFreePixels(source);
}

void TextureBlurPasses(Texture* a, Texture* b, int32_t passPairs, uint32_t flags) {
  for (int32_t i = 0; i < passPairs; ++i) {
    TextureBlur(a, b, flags);
    TextureBlur(b, a, flags);
  }
}
