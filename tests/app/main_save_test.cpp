// The Save command: enabling through the File menu, the dialog and the message box, the
// filter index choosing the format, and failed saves that keep what was there.
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "FormMainFixture.h"
#include "NkDIB.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

std::vector<uint8_t> Bytes(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class SaveTest : public FormMainTest {
protected:
    // A preview as the pipeline leaves it: 32x32, reduced to 8 bits with its own colours.
    void MakePreview()
    {
        TNkDIB dib;
        dib.Assign(Pattern(32, 32).get());
        dib.SetPixelFormat(nkPf8Bit);
        Form->ImageIcon->GetPicture()->GetBitmap()->Assign(&dib);
    }
    TBitmap* Preview() { return Form->ImageIcon->GetPicture()->GetBitmap(); }
    // File > Save as the menu runs it, answering the dialog with Path and filter entry Filter.
    void Save(const std::string& Path, int Filter)
    {
        Answer = Path;
        AnswerFilter = Filter;
        Application->RunHandler([this] { Form->MainMenu1->DispatchShortCut(ShortCut('S', ssCtrl)); });
    }
    // The icon's pixel colours must be the preview's: palette entry of each XOR index.
    void ExpectIconOfThePreview(const std::vector<uint8_t>& F)
    {
        const uint8_t lead[] = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x20, 0x00, 0x00, 0x01,
                                0x00, 0x08, 0x00, 0xA8, 0x08, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00};
        ASSERT_EQ(F.size(), 2238u);
        EXPECT_EQ(std::memcmp(F.data(), lead, sizeof(lead)), 0);
        const size_t palette = 62, rows = palette + 4 * 256;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint8_t* q = &F[palette + 4 * F[rows + 32 * (31 - y) + x]];
                ASSERT_EQ(Rgb(q[2], q[1], q[0]), Preview()->GetCanvas()->GetPixel(x, y)) << x << "," << y;
            }
    }
};

TEST_F(SaveTest, FileMenuEnablesSaveOnlyOnceAPreviewExists)
{
    Application->RunHandler([this] { Form->miFile->Click(); });
    EXPECT_FALSE(Form->miSave->GetEnabled());
    // Ctrl+S clicks the File menu first, which leaves Save disabled: no dialog.
    Save(PathOf("x.ico"), 1);
    EXPECT_EQ(DialogRuns, 0);
    EXPECT_FALSE(fs::exists(PathOf("x.ico")));

    MakePreview();
    // Ctrl+S works without the File menu ever being opened in between.
    Save(PathOf("x.ico"), 1);
    EXPECT_TRUE(Form->miSave->GetEnabled());
    EXPECT_EQ(DialogRuns, 1);
    EXPECT_TRUE(fs::exists(PathOf("x.ico")));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SaveTest, CancelShowsNoMessageAndWritesNothing)
{
    MakePreview();
    Save("", 1);
    EXPECT_EQ(DialogRuns, 1);
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(fs::is_empty(Dir));
}

TEST_F(SaveTest, TheFilterIndexShownFirstChoosesTheFormatWhateverTheName)
{
    MakePreview();
    struct Case {
        const char* Name;
        int Filter;
    };
    for (const Case c : {Case{"icon.bmp", 1}, Case{"bitmap.ico", 2}, Case{"other.ico", 3}}) {
        SCOPED_TRACE(c.Name);
        Messages.clear();
        bool writtenBeforeTheBoxCloses = true;
        OnMessage = [&] { writtenBeforeTheBoxCloses = fs::exists(PathOf(c.Name)); };
        Save(PathOf(c.Name), c.Filter);
        EXPECT_EQ(Messages, std::vector<std::string>{"Zintaro|" + std::to_string(c.Filter)});
        EXPECT_FALSE(writtenBeforeTheBoxCloses);
        if (c.Filter == 1) {
            ExpectIconOfThePreview(Bytes(PathOf(c.Name)));
        }
        if (c.Filter == 2) {
            const std::vector<uint8_t> f = Bytes(PathOf(c.Name));
            ASSERT_GT(f.size(), 54u);
            EXPECT_EQ(f[0], 'B');
            EXPECT_EQ(f[28], 8);  // the 8-bit preview with its colour table
            TBitmap back;
            back.LoadFromFile(PathOf(c.Name));
            EXPECT_TRUE(SamePixels(&back, Preview()));
        }
        if (c.Filter == 3) {
            EXPECT_FALSE(fs::exists(PathOf(c.Name)));
        }
    }
    EXPECT_TRUE(Errors.empty());
}

// Writes fail once a file passes Limit bytes, as on a full disk.
struct FileSizeLimit {
    rlimit Old{};
    explicit FileSizeLimit(rlim_t Limit)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit New = Old;
        New.rlim_cur = Limit;
        setrlimit(RLIMIT_FSIZE, &New);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &Old);
        signal(SIGXFSZ, SIG_DFL);
    }
};

TEST_F(SaveTest, AFailedSaveKeepsTheFileItWasToReplaceAndThePreview)
{
    MakePreview();
    TBitmap before;
    before.Assign(Preview());
    const std::string kept(1500, 'k');
    for (int filter : {1, 2}) {
        SCOPED_TRACE(filter);
        std::ofstream(PathOf("keep.ico"), std::ios::binary) << kept;
        Errors.clear();
        {
            // Below both files (2238 and 2102 bytes), above the preview's pixel memory.
            FileSizeLimit limit(2000);
            Save(PathOf("keep.ico"), filter);
        }
        EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|ストリームへの書き込みエラー"});
        const std::vector<uint8_t> f = Bytes(PathOf("keep.ico"));
        EXPECT_EQ(std::string(f.begin(), f.end()), kept);
        EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
        EXPECT_TRUE(SamePixels(Preview(), &before));
    }

    Errors.clear();
    Save(PathOf("no/such/dir/a.ico"), 1);
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|ファイル " + PathOf("no/such/dir/a.ico") +
                                               " を作成できません"});
}

}  // namespace
