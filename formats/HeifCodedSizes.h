// The sizes a HEIF file declares beyond its image boxes (ispe): those of its HEVC parameter sets
// and of its grid items. The HEVC decoder allocates its pictures by the first, libheif its grid
// canvases by the second, whatever the image boxes state, so they must be judged before the
// file is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zintaro {

struct TCodedSize {
    uint32_t Width = 0, Height = 0;
};

// The luma picture size of the sequence parameter sets in every hvcC box among the item
// properties (meta / iprp / ipco) and, in a file with such boxes, in the NAL units of every
// item iloc places in the file. Boxes and parameter sets that cannot be read whole are
// skipped: every offset and length is checked against Size, so any input is safe.
std::vector<TCodedSize> HevcCodedSizes(const uint8_t* Data, size_t Size);

struct TDeclaredSizes {
    std::vector<TCodedSize> Images;  // every image box (ispe) among the item properties
    std::vector<TCodedSize> Grids;   // the output size of every grid item's descriptor
};
// Same checks as HevcCodedSizes; a grid whose descriptor cannot be read is left out.
TDeclaredSizes DeclaredSizes(const uint8_t* Data, size_t Size);

}  // namespace zintaro
