// The pixel formats camsim can stream, with their GigE Vision codes.
#pragma once

#include <cstdint>
#include <cstring>

namespace camsim {

enum class Layout { Mono, BayerGR, BayerRG, BayerGB, BayerBG, Rgb, Bgr };

struct PixelFormatInfo {
    const char* name;
    uint32_t code;
    unsigned bits;      // bits per pixel as stored (10 and 12 bits are stored in 16)
    unsigned depth;     // significant bits
    Layout layout;
};

inline const PixelFormatInfo kPixelFormats[] = {
    {"Mono8", 0x01080001, 8, 8, Layout::Mono},
    {"Mono10", 0x01100003, 16, 10, Layout::Mono},
    {"Mono12", 0x01100005, 16, 12, Layout::Mono},
    {"Mono16", 0x01100007, 16, 16, Layout::Mono},
    {"BayerGR8", 0x01080008, 8, 8, Layout::BayerGR},
    {"BayerRG8", 0x01080009, 8, 8, Layout::BayerRG},
    {"BayerGB8", 0x0108000A, 8, 8, Layout::BayerGB},
    {"BayerBG8", 0x0108000B, 8, 8, Layout::BayerBG},
    {"RGB8", 0x02180014, 24, 8, Layout::Rgb},
    {"BGR8", 0x02180015, 24, 8, Layout::Bgr},
};

inline const PixelFormatInfo* findPixelFormat(const char* name)
{
    for (const auto& f : kPixelFormats)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}
inline const PixelFormatInfo* findPixelFormat(uint32_t code)
{
    for (const auto& f : kPixelFormats)
        if (f.code == code) return &f;
    return nullptr;
}

}  // namespace camsim
