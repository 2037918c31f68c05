// camsim's test images, for camsim and for tests that check what they received.
// Header-only and free of packet details: it says what each pixel is, nothing
// about how it travels.
#pragma once

#include <algorithm>
#include <cstdint>

namespace camsim {
namespace pattern {

// The colour scene: eight vertical bars of flat colour (R, G, B), bar i covering
// the columns x with x * 8 / width == i.
inline constexpr uint8_t kBars[8][3] = {{220, 220, 220}, {220, 220, 40}, {40, 220, 220}, {40, 220, 40},
                                        {220, 40, 220},  {220, 40, 40},  {40, 40, 220},  {40, 40, 40}};

inline const uint8_t* sceneColour(uint32_t x, uint32_t width)
{
    return kBars[std::min<uint64_t>(7, uint64_t(x) * 8 / width)];
}

// Mono formats: pixel (x, y) of block `block`, masked to the format's depth
// (16-bit containers travel little-endian).
inline uint32_t mono(uint32_t x, uint32_t y, uint32_t block, unsigned depth)
{
    return (x + 2 * y + block) & ((1u << depth) - 1);
}

// Bayer formats: the filter colour of site (x, y), 0 red, 1 green, 2 blue, for
// the 2x2 tile named by its first row (GR: G R / B G, RG: R G / G B,
// GB: G B / R G, BG: B G / G R).
enum class Bayer { GR, RG, GB, BG };
inline int bayerColour(Bayer tile, uint32_t x, uint32_t y)
{
    static const int kTiles[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    return kTiles[static_cast<int>(tile)][(y & 1) * 2 + (x & 1)];
}

// The value at Bayer site (x, y): the scene's component the site's filter passes.
inline uint8_t bayer(Bayer tile, uint32_t x, uint32_t y, uint32_t width)
{
    return sceneColour(x, width)[bayerColour(tile, x, y)];
}

// Test images, chosen with TestImageSelector (its entry values); they replace
// the patterns above.  Each pixel is a grey value of the format's depth, which
// a Bayer site and each RGB component carry as they stand (8 bits there).
enum class TestImage {
    Off = 0,
    GreyHorizontalRamp = 1,               // 0 in the first column to full scale in the last
    GreyVerticalRamp = 2,                 // 0 in the first row to full scale in the last
    VerticalLineMoving = 3,               // full scale in column block % width, else 0
    HorizontalLineMoving = 4,             // full scale in row block % height, else 0
    HorizontalAndVerticalLineMoving = 5,  // both lines
};
inline uint32_t testImage(TestImage image, uint32_t x, uint32_t y, uint32_t block, uint32_t width, uint32_t height,
                          unsigned depth)
{
    const uint64_t top = (1u << depth) - 1;
    const bool column = x == block % width, row = y == block % height;
    switch (image) {
    case TestImage::GreyHorizontalRamp: return uint32_t(x * top / std::max<uint32_t>(1, width - 1));
    case TestImage::GreyVerticalRamp: return uint32_t(y * top / std::max<uint32_t>(1, height - 1));
    case TestImage::VerticalLineMoving: return column ? uint32_t(top) : 0;
    case TestImage::HorizontalLineMoving: return row ? uint32_t(top) : 0;
    case TestImage::HorizontalAndVerticalLineMoving: return column || row ? uint32_t(top) : 0;
    case TestImage::Off: break;
    }
    return 0;
}

}  // namespace pattern
}  // namespace camsim
