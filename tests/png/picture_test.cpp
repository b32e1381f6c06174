// The PNG picture class: handing the image to a bitmap, the external target, the
// transparent flag, and what a failed load keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "PngTestUtil.h"

using namespace zintaro;
using namespace pngtest;

// Loads suite images into a TGLDPNG and checks what other holders of the picture then see. The
// decoded image goes to the picture's own bitmap or to an external graphic set beforehand, while a
// TBitmap that assigns from the picture is fed from the own one. Two tests pin failures: a load
// that stops in the header, and a save from an empty picture. The last goes through TPicture,
// which finds the class by file extension while it is registered.
TEST(PngPicture, AssignedBitmapTakesTheDecodedImageWithoutTheMask)
{
    TGLDPNG P;
    Load(P, ReadFile(SuitePath("tbbn3p08.png")));  // indexed, one transparent entry
    ASSERT_TRUE(P.GetTransparent());
    TBitmap B;
    B.Assign(&P);
    EXPECT_EQ(B.GetWidth(), 32);
    EXPECT_EQ(B.GetHeight(), 32);
    EXPECT_EQ(B.GetPixelFormat(), pf8bit);
    EXPECT_TRUE(B.GetTransparent());
    EXPECT_EQ(B.GetTransparentColor(), P.GetBitmap()->GetTransparentColor());
    auto Want = PaletteOf(P.GetBitmap()), Got = PaletteOf(&B);
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t i = 0; i < Want.size(); ++i) EXPECT_EQ(Got[i].peRed, Want[i].peRed);
    // At 8 bits per pixel a row of 32 pixels is exactly 32 bytes, so the comparison covers the
    // whole row.
    for (int y = 0; y < 32; ++y) EXPECT_EQ(std::memcmp(Row(&B, y), Row(P.GetBitmap(), y), 32), 0);

    // An image with alpha: the bitmap gets the colours, the mask stays in the graphic.
    TGLDPNG A;
    Load(A, ReadFile(SuitePath("basn6a08.png")));
    EXPECT_TRUE(A.GetAlpha());
    TBitmap C;
    C.Assign(&A);
    EXPECT_EQ(C.GetPixelFormat(), pf24bit);
    EXPECT_FALSE(C.GetTransparent());
    EXPECT_EQ(A.GetAlphaBitmap()->GetPixelFormat(), pf8bit);

    // The transparent flag follows the graphic both ways.
    P.SetTransparent(false);
    EXPECT_FALSE(P.GetBitmap()->GetTransparent());
}

TEST(PngPicture, ExternalGraphicReceivesTheImageButAssignToGivesTheInternalOne)
{
    TBitmap Ext;
    TGLDPNG P;
    P.SetExtGraphic(&Ext);
    Load(P, ReadFile(SuitePath("basn2c08.png")));
    EXPECT_EQ(Ext.GetWidth(), 32);
    EXPECT_EQ(P.GetWidth(), 32);
    // With an external target the own bitmap stays empty, which is why the assignment below yields
    // an empty bitmap.
    EXPECT_TRUE(P.GetBitmap()->GetEmpty());
    TBitmap B;
    B.Assign(&P);
    EXPECT_TRUE(B.GetEmpty());
    P.SetWidth(7);
    EXPECT_EQ(Ext.GetWidth(), 7);
}

TEST(PngPicture, FailedLoadKeepsThePreviousResults)
{
    TGLDPNG P;
    Load(P, ReadFile(SuitePath("tbrn2c08.png")));
    TColor Trans = P.GetTransColor();
    ASSERT_NE(Trans, -1);
    EXPECT_EQ(LoadError(P, ReadFile(SuitePath("xd3n2c08.png"))), "Read Header(PNG): Error BitDepth");
    EXPECT_EQ(P.GetTransColor(), Trans);
    // Still the 3 x 8 bits of the first file; the failed header has not replaced them.
    EXPECT_EQ(P.GetSampleBits(), 24);
}

TEST(PngPicture, SavingIsNotAvailableYet)
{
    TGLDPNG P;
    TMemoryStream S;
    EXPECT_THROW(P.SaveToStream(&S), EGLDPNG);
}

TEST(PngPicture, PictureLoaderFindsTheClassInAnyLetterCase)
{
    RegisterGLDPNG();
    Bytes File = ReadFile(SuitePath("basn3p04.png"));
    auto Dir = std::filesystem::temp_directory_path();
    for (const char* Name : {"zintaro_picture.png", "zintaro_picture.PNG"}) {
        auto Path = (Dir / Name).string();
        {
            // The inner block closes the stream, so the bytes are written out before LoadFromFile
            // opens the file.
            std::ofstream F(Path, std::ios::binary);
            F.write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
        }
        TPicture Picture;
        Picture.LoadFromFile(Path);
        // Removed before the assertions, because a failing ASSERT_NE returns from the test at
        // once.
        std::filesystem::remove(Path);
        auto* Png = dynamic_cast<TGLDPNG*>(Picture.GetGraphic());
        ASSERT_NE(Png, nullptr) << Name;
        EXPECT_EQ(Png->GetWidth(), 32);
        EXPECT_EQ(Png->GetBitmap()->GetPixelFormat(), pf4bit);
    }
    UnregisterGLDPNG();
    EXPECT_FALSE(TPicture::SupportsExtension("png"));
}
