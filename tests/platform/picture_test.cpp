/*
 * Tests how TPicture loads, converts, assigns and saves graphics, and how TIcon rejects malformed
 * bytes. The fixture registers the built-in formats before each of its tests and supplies a
 * temporary directory, into which the tests write their input files. Bitmap tests plant one marked
 * byte and read it back later, which shows whose pixels a picture holds. Failure tests load over a
 * good graphic and then check that the same graphic is still there.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Icon.h"
#include "Jpeg.h"
#include "JpegTestUtil.h"
#include "Metafile.h"
#include "TempDir.h"

using namespace zintaro;

namespace {

void WriteFile(const std::string& Name, const std::vector<uint8_t>& Bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the caller loads them. An existing file is replaced.
    std::ofstream(Name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

// Only E is caught: an exception of an unrelated type passes through and fails the test. The fixed
// text stands for Fn returning normally.
template <class E>
std::string MessageOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const E& e) {
        return e.Message();
    }
    return "(no exception)";
}

// A 4x3 pf24bit bitmap with a recognisable pixel, saved as a .bmp file.
std::string MakeBmpFile(const TempDir& Dir, const std::string& Name, uint8_t Mark)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(4, 3);
    // At 3 bytes per pixel, byte 3 is the first byte of pixel 1 in row 1.
    static_cast<uint8_t*>(b.ScanLine(1))[3] = Mark;
    const std::string file = Dir.File(Name);
    b.SaveToFile(file);
    return file;
}

// Reads the byte MakeBmpFile planted, so it holds only for 24-bit bitmaps of at least 2x2 pixels.
uint8_t MarkOf(TBitmap* B)
{
    return static_cast<const uint8_t*>(B->ScanLine(1))[3];
}

// A graphic that records which registration made it.
class TTagGraphic : public TMetafile {
public:
    // Inside the initialiser the moved Tag is the parameter, not the field.
    explicit TTagGraphic(std::string Tag) : Tag(std::move(Tag)) {}
    std::string ClassName() const override { return "TTagGraphic" + Tag; }
    // Takes any content without reading it, so the one-byte test file loads and only the choice of
    // registration matters.
    void LoadFromStream(TStream*) override {}
    std::string Tag;
};

class PictureTest : public testing::Test {
protected:
    // Runs before every test of the fixture, so registering the built-ins has to bear repetition
    // within one process.
    void SetUp() override { TPicture::RegisterBuiltins(); }
    TempDir Dir;
};

}  // namespace

TEST_F(PictureTest, BuiltinsAreFoundByExtensionInAnyCase)
{
    for (const char* ext : {"bmp", "BMP", "jpg", "Jpeg", "ico", "wmf", "EMF"})
        EXPECT_TRUE(TPicture::SupportsExtension(ext)) << ext;
    EXPECT_FALSE(TPicture::SupportsExtension("xyz"));
    EXPECT_FALSE(TPicture::SupportsExtension(""));
}

TEST_F(PictureTest, LatestRegistrationWinsAndUnregisterRemovesIt)
{
    // The file's extension and the two registrations use three spellings, so the match must ignore
    // case.
    const std::string file = Dir.File("pic.TaG");
    WriteFile(file, {1});
    TPicture::RegisterFileFormat("TAG", "first", "TTagGraphicA",
                                 [] { return std::make_unique<TTagGraphic>("A"); });
    TPicture::RegisterFileFormat("tag", "second", "TTagGraphicB",
                                 [] { return std::make_unique<TTagGraphic>("B"); });
    TPicture p;
    p.LoadFromFile(file);
    EXPECT_EQ(p.GetGraphic()->ClassName(), "TTagGraphicB");
    // Removal goes by the class name given at registration. Taking away B uncovers A, which was
    // still registered beneath it.
    TPicture::UnregisterGraphicClass("TTagGraphicB");
    p.LoadFromFile(file);
    EXPECT_EQ(p.GetGraphic()->ClassName(), "TTagGraphicA");
    // Also leaves no test format behind for later tests. The message expected next keeps the
    // file's own spelling, .TaG.
    TPicture::UnregisterGraphicClass("TTagGraphicA");
    EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { p.LoadFromFile(file); }),
              "拡張子 .TaG の画像形式は処理できません");
}

TEST_F(PictureTest, LoadsBmpAndKeepsTheOldGraphicOnEveryFailure)
{
    TPicture p;
    int changes = 0;
    p.OnChange = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &p);
        ++changes;
    };
    const std::string good = MakeBmpFile(Dir, "good.bmp", 0x5A);
    p.LoadFromFile(good);
    EXPECT_GE(changes, 1);
    // This pointer later serves as the identity of the old graphic.
    auto* loaded = dynamic_cast<TBitmap*>(p.GetGraphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(p.GetWidth(), 4);
    EXPECT_EQ(p.GetHeight(), 3);

    // Five bytes with the right signature, but shorter than the 14-byte BMP file header.
    const std::string damaged = Dir.File("damaged.bmp");
    WriteFile(damaged, {'B', 'M', 1, 2, 3});
    // The dot belongs to the directory, so dot.d/noext must count as having no extension. Neither
    // that file nor picture.xyz is created: the format error is expected even though there is
    // nothing to open.
    std::filesystem::create_directory(Dir.File("dot.d"));
    const std::string missing = Dir.File("missing.bmp");
    // An empty Message accepts any exception text, but still demands an exception.
    struct Case {
        std::string File, Message;
    };
    const Case cases[] = {
        {Dir.File("picture.xyz"), "拡張子 .xyz の画像形式は処理できません"},
        {Dir.File("dot.d/noext"), "拡張子 . の画像形式は処理できません"},
        {missing, "ファイル " + missing + " は開けません"},
        {damaged, ""},  // the bitmap's own error
        {Dir.File("empty.jpg"), ""},
        {Dir.File("vector.wmf"), "メタファイルの画像形式は処理できません"},
    };
    WriteFile(Dir.File("empty.jpg"), {});
    WriteFile(Dir.File("vector.wmf"), {1, 2, 3, 4});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // The good load and earlier cases must not count towards this one.
        changes = 0;
        std::string message = "(no exception)";
        try {
            p.LoadFromFile(c.File);
        } catch (const Exception& e) {
            message = e.Message();
        }
        if (c.Message.empty())
            EXPECT_NE(message, "(no exception)");
        else
            EXPECT_EQ(message, c.Message);
        // Together these checks show that a failed load neither replaced the graphic, altered its
        // pixels nor announced a change.
        EXPECT_EQ(p.GetGraphic(), loaded);
        EXPECT_EQ(MarkOf(loaded), 0x5A);
        EXPECT_EQ(changes, 0);
    }
    // A change of the graphic itself reaches the picture's handler.
    loaded->SetSize(6, 6);
    // The last loop pass left the count at 0, so whatever is counted here comes from SetSize.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(p.GetWidth(), 6);
}

TEST_F(PictureTest, OpeningAJpegAndTurningItIntoABitmap)
{
    // The way the program opens a picture: load, assign the graphic to a bitmap, take the
    // picture's bitmap (which drops the JPEG) and assign the bitmap to it.
    const std::vector<uint8_t> jpeg = jpegtest::Encode({});
    const std::string file = Dir.File("photo.JPG");
    WriteFile(file, jpeg);
    TPicture p;
    std::vector<TProgressStage> stages;
    p.OnProgress = [&](TObject*, TProgressStage Stage, uint8_t, bool, const TRect&, const std::string&) {
        stages.push_back(Stage);
    };
    p.LoadFromFile(file);
    // Stops here on another class, because the static_cast below relies on this one.
    ASSERT_EQ(p.GetGraphic()->ClassName(), "TJPEGImage");
    ASSERT_GE(stages.size(), 2u);  // decoding progress reaches the picture's handler
    EXPECT_EQ(stages.front(), psStarting);
    EXPECT_EQ(stages.back(), psEnding);
    // Both copies are made before GetBitmap is called, while the JPEG still exists.
    TBitmap decoded;
    decoded.Assign(p.GetGraphic());
    TBitmap reference;
    reference.Assign(static_cast<TJPEGImage*>(p.GetGraphic())->GetBitmap());

    TBitmap* bmp = p.GetBitmap();
    // GetBitmap does not convert the JPEG: the pixels arrive only with the Assign below.
    EXPECT_TRUE(bmp->GetEmpty());
    EXPECT_EQ(p.GetGraphic(), bmp);
    bmp->Assign(&decoded);
    EXPECT_EQ(bmp->GetPixelFormat(), pf24bit);
    EXPECT_EQ(p.GetWidth(), 37);
    // Compares the 37 * 3 = 111 pixel bytes of each row and leaves out any padding after them.
    for (int y = 0; y < 23; ++y) ASSERT_EQ(std::memcmp(bmp->ScanLine(y), reference.ScanLine(y), 37 * 3), 0);
    EXPECT_EQ(p.GetBitmap(), bmp);  // already a bitmap: kept

    // An empty picture gets an empty bitmap too.
    TPicture empty;
    ASSERT_NE(empty.GetBitmap(), nullptr);
    EXPECT_TRUE(empty.GetBitmap()->GetEmpty());
}

TEST_F(PictureTest, AssignGivesAnIndependentGraphicOfTheSameClass)
{
    TPicture a, b;
    a.LoadFromFile(MakeBmpFile(Dir, "a.bmp", 0x11));
    b.Assign(&a);
    ASSERT_NE(b.GetGraphic(), nullptr);
    EXPECT_NE(b.GetGraphic(), a.GetGraphic());
    EXPECT_EQ(b.GetGraphic()->ClassName(), "TBitmap");
    EXPECT_EQ(MarkOf(b.GetBitmap()), 0x11);
    // Would show up in b if Assign had left both pictures on one pixel buffer.
    static_cast<uint8_t*>(a.GetBitmap()->ScanLine(1))[3] = 0x22;
    EXPECT_EQ(MarkOf(b.GetBitmap()), 0x11);

    const std::string jpg = Dir.File("c.jpeg");
    WriteFile(jpg, jpegtest::Encode({}));
    TPicture c, d;
    c.LoadFromFile(jpg);
    d.Assign(&c);
    EXPECT_EQ(d.GetGraphic()->ClassName(), "TJPEGImage");
    EXPECT_NE(d.GetGraphic(), c.GetGraphic());
    EXPECT_EQ(d.GetWidth(), 37);

    // d still holds a JPEG here, so assigning an empty picture must clear it.
    TPicture none;
    d.Assign(&none);
    EXPECT_EQ(d.GetGraphic(), nullptr);
}

TEST_F(PictureTest, SaveToFileWritesThroughTheGraphicAndNothingWhenEmpty)
{
    TPicture empty;
    const std::string nothing = Dir.File("nothing.bmp");
    empty.SaveToFile(nothing);
    EXPECT_FALSE(std::filesystem::exists(nothing));
    // Gives the picture an empty bitmap, a second kind of empty that must not create a file
    // either.
    empty.GetBitmap();
    empty.SaveToFile(nothing);
    EXPECT_FALSE(std::filesystem::exists(nothing));

    TPicture p;
    p.LoadFromFile(MakeBmpFile(Dir, "in.bmp", 0x33));
    const std::string out = Dir.File("out.bmp");
    p.SaveToFile(out);
    TPicture back;
    back.LoadFromFile(out);
    EXPECT_EQ(MarkOf(back.GetBitmap()), 0x33);
}

namespace {

// A .ico file of one 2x2, 24-bit image: directory, entry, DIB header with doubled height,
// rows, AND mask.
std::vector<uint8_t> IconFile()
{
    // These 14 bytes are the 6-byte directory (type 1, one image) and the entry up to its bit
    // count. The entry's last 8 bytes, size and offset, follow once the DIB is complete.
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 24, 0};
    std::vector<uint8_t> dib(40, 0);
    // Height 4 covers 2 colour rows plus 2 mask rows.
    dib[0] = 40, dib[4] = 2, dib[8] = 4, dib[12] = 1, dib[14] = 24;
    // Each row is 2 * 3 = 6 colour bytes padded to 8. Rows are stored bottom first.
    const uint8_t rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    dib.insert(dib.end(), rows, rows + 16);
    dib.insert(dib.end(), 8, 0);  // AND mask: 2 rows of 4 bytes
    // Low byte first: size 40 + 16 + 8 = 64, then offset 6 + 16 = 22. The whole file is 86 bytes.
    for (const uint32_t v : {uint32_t(dib.size()), 22u})
        for (int i = 0; i < 4; ++i) ico.push_back(uint8_t(v >> (8 * i)));
    ico.insert(ico.end(), dib.begin(), dib.end());
    return ico;
}

}  // namespace

TEST_F(PictureTest, IconShowsItsFirstImage)
{
    std::vector<uint8_t> ico = IconFile();
    const std::string file = Dir.File("app.ico");
    WriteFile(file, ico);

    TPicture p;
    p.LoadFromFile(file);
    ASSERT_EQ(p.GetGraphic()->ClassName(), "TIcon");
    EXPECT_EQ(p.GetWidth(), 2);
    EXPECT_EQ(p.GetHeight(), 2);
    TBitmap b;
    b.Assign(p.GetGraphic());
    EXPECT_EQ(static_cast<const uint8_t*>(b.ScanLine(0))[0], 7);  // top row is the file's second
    // Byte 5 is the last colour byte of the bottom row, so the second pixel came through too.
    EXPECT_EQ(static_cast<const uint8_t*>(b.ScanLine(1))[5], 6);

    // Changes the offset from 22 to 255 in a file of 86 bytes.
    ico[18] = 0xFF;  // image offset past the end
    WriteFile(file, ico);
    EXPECT_THROW(p.LoadFromFile(file), EInvalidGraphic);
    EXPECT_EQ(p.GetGraphic()->ClassName(), "TIcon");
}

TEST(IconRead, DamagedIconsRaiseAndLeaveTheIconAsItWas)
{
    const std::vector<uint8_t> good = IconFile();
    struct Case {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    // The entry has its size at 14 and its offset at 18; the DIB starts at 22. Size 0xFF would end
    // at 22 + 255 = 277, past byte 86. Four 0xFF bytes plus 22 wrap to 21 in 32 bits, which would
    // pass a careless end check. Width 40 needs 2 rows of 120 bytes where only 24 bytes follow the
    // header.
    const Case cases[] = {
        {"reserved word set", [](auto& f) { f[0] = 1; }},
        {"a cursor", [](auto& f) { f[2] = 2; }},
        {"no images", [](auto& f) { f[4] = 0; }},
        {"image shorter than a header", [](auto& f) { f[14] = 11; }},
        {"image reaching past the end", [](auto& f) { f[14] = 0xFF; }},
        {"image size wrapping around", [](auto& f) { f[14] = f[15] = f[16] = f[17] = 0xFF; }},
        {"a PNG image", [](auto& f) { std::memcpy(&f[22], "\x89PNG\r\n\x1a\n", 8); }},
        {"bit count 0", [](auto& f) { f[22 + 14] = 0; }},
        {"height of one row, no room for the mask", [](auto& f) { f[22 + 8] = 1; }},
        {"header size 41", [](auto& f) { f[22] = 41; }},
        {"rows missing", [](auto& f) { f[22 + 4] = 40; }},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const Case& c : cases) {
        std::vector<uint8_t> f = good;
        c.Damage(f);
        files.emplace_back(c.Name, f);
    }
    // Adds every shorter prefix, 0 to 85 bytes, so even a missing last mask byte must be refused.
    for (size_t n = 0; n < good.size(); ++n)
        files.emplace_back("cut to " + std::to_string(n),
                           std::vector<uint8_t>(good.begin(), good.begin() + n));
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        TIcon icon;
        TMemoryStream in;
        in.WriteBuffer(good.data(), int64_t(good.size()));
        // Writing left the position at the end; loading starts from the current position.
        in.SetPosition(0);
        icon.LoadFromStream(&in);
        TMemoryStream bad;
        // The cut to 0 bytes has nothing to write and may have a null data pointer.
        if (!bytes.empty()) bad.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        bad.SetPosition(0);
        EXPECT_THROW(icon.LoadFromStream(&bad), EInvalidGraphic);
        // The first load's size and top-left byte must survive the failed second load.
        ASSERT_EQ(icon.GetWidth(), 2);
        ASSERT_EQ(icon.GetHeight(), 2);
        EXPECT_EQ(static_cast<const uint8_t*>(icon.GetBitmap()->ScanLineToRead(0))[0], 7);
    }
}
