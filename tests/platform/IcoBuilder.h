// A one-image 32x32 24-bit icon file, every pixel of one colour, for icon handle tests.
#pragma once

#include <cstdint>
#include <vector>

namespace icotest {

inline std::vector<uint8_t> Ico32(uint8_t Blue, uint8_t Green, uint8_t Red)
{
    const uint32_t Pixels = 32 * 32 * 3, Mask = 32 * 4, Image = 40 + Pixels + Mask;
    std::vector<uint8_t> F;
    auto Put = [&F](uint32_t V, int Bytes) {
        for (int i = 0; i < Bytes; ++i) F.push_back(uint8_t(V >> (8 * i)));
    };
    Put(0, 2), Put(1, 2), Put(1, 2);                                      // directory: one icon
    Put(32, 1), Put(32, 1), Put(0, 1), Put(0, 1), Put(1, 2), Put(24, 2);  // entry
    Put(Image, 4), Put(22, 4);
    Put(40, 4), Put(32, 4), Put(64, 4), Put(1, 2), Put(24, 2);  // header, height doubled
    for (int i = 0; i < 6; ++i) Put(0, 4);
    for (uint32_t i = 0; i < 32 * 32; ++i) F.push_back(Blue), F.push_back(Green), F.push_back(Red);
    F.resize(F.size() + Mask, 0);
    return F;
}

}  // namespace icotest
