// Loading a graphic from bytes and saving it to bytes through a memory stream.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics.h"

inline void LoadBytes(zintaro::TGraphic& G, const std::vector<uint8_t>& Bytes)
{
    zintaro::TMemoryStream s;
    s.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    s.SetPosition(0);
    G.LoadFromStream(&s);
}

inline std::vector<uint8_t> SavedBytes(zintaro::TGraphic& G)
{
    zintaro::TMemoryStream s;
    G.SaveToStream(&s);
    auto* p = static_cast<const uint8_t*>(s.GetMemory());
    return std::vector<uint8_t>(p, p + s.GetSize());
}
