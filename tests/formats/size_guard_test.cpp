// The readers' size guard: the memory limit of image and mask, and the pixels a file's bytes
// can hold at the format's densest packing.
#include <gtest/gtest.h>

#include "Formats.h"
#include "SysUtils.h"

using namespace zintaro;

namespace {

TEST(CheckPictureSizeTest, RefusesWhatMemoryOrTheFilesBytesCannotHold)
{
    constexpr uint64_t MiB = 1 << 20;
    // Pixels are held against Bytes * Density. 4096 x 4096 is 16777216 pixels: 6146 bytes at 2730
    // pixels each reach 16778580, 6144 bytes just 16773120. At 1 << 17 pixels a byte, 1 MiB could
    // hold 2^37 pixels, so in those rows memory decides: 18000 x 16000 x 3 bytes is 824 MiB.
    const struct {
        const char* Name;
        int64_t Width, Height;
        uint64_t Bytes, Density;
        bool Mask;
        const char* Error;  // null: passes
    } Cases[] = {
        {"4 megapixels from one byte", 2048, 2048, 1, 1, true, nullptr},
        {"one pixel more than 4 megapixels and the bytes hold", 2048 * 2048 + 1, 1, 1, 1, true,
         Tr(SImageTooLarge)},
        {"exactly what the bytes hold", 4096, 4096, 4096 * 4096 / 2730 + 1, 2730, true, nullptr},
        {"one byte short", 4096, 4096, 4096 * 4096 / 2730 - 1, 2730, true, Tr(SImageTooLarge)},
        {"824 MiB image, no mask", 18000, 16000, MiB, 1 << 17, false, nullptr},
        {"824 MiB image and its mask", 18000, 16000, MiB, 1 << 17, true, Tr(SImageTooLarge)},
        {"wider than memory", int64_t(1) << 31, 1, MiB, 1 << 17, false, Tr(SImageTooLarge)},
        {"no width", 0, 10, MiB, 1, true, Tr(SInvalidImageSize)},
        {"negative height", 10, -1, MiB, 1, true, Tr(SInvalidImageSize)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            CheckPictureSize(C.Width, C.Height, C.Bytes, C.Density, C.Mask);
            EXPECT_EQ(C.Error, nullptr);
        } catch (const EInvalidGraphic& e) {
            // A refusal where Error is null ends the test here and prints what was thrown; a
            // refusal that fails to come is caught by the EXPECT_EQ after the call.
            ASSERT_NE(C.Error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), C.Error);
        }
    }
}

}  // namespace
