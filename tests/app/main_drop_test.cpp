#include <fstream>

#include "FormMainFixture.h"

namespace zintaro::test {

namespace {

class DropTest : public FormMainTest {
protected:
    void SetUp() override
    {
        FormMainTest::SetUp();
        // a/ holds a text file and two pictures, b/ nothing, c/ only text.
        for (const char* Sub : {"a", "b", "c"}) fs::create_directories(Dir / Sub);
        std::ofstream(PathOf("a/0 notes.txt")) << "text";
        std::ofstream(PathOf("c/notes.txt")) << "text";
        std::ofstream(PathOf("notes.txt")) << "text";
        std::ofstream(PathOf("damaged.png")) << "not a picture";
        Pattern(20, 10)->SaveToFile(PathOf("a/b.bmp"));
        WriteJpeg(PathOf("a/c.jpg"), 40, 30);
        WriteJpeg(PathOf("photo.jpg"), 30, 30);
        Pattern(12, 12)->SaveToFile(PathOf("old.bmp"));
    }
    void Drop(const std::vector<std::string>& Names)
    {
        std::vector<std::string> Paths;
        for (const std::string& N : Names) Paths.push_back(PathOf(N));
        Application->RunHandler([&] { Form->OnDropFiles(Form.get(), Paths); });
    }
};

TEST_F(DropTest, TheFirstPictureFileOpensAsFileOpenOpensIt)
{
    struct Case {
        std::vector<std::string> Dropped;
        int Width;          // of the picture shown afterwards; 12 is the one open before
        std::string Error;  // the error box's text, "" for none
    } Cases[] = {
        {{"photo.jpg"}, 30, ""},
        {{"a"}, 20, ""},  // "0 notes.txt" sorts first but is no picture
        {{"notes.txt", "a/c.jpg", "photo.jpg"}, 40, ""},
        {{"b", "c", "photo.jpg"}, 30, ""},
        {{"b"}, 12, ""},
        {{}, 12, ""},
        // Nothing to open: the first file is tried so the box tells why.
        {{"notes.txt"}, 12, "拡張子 .txt の画像形式は処理できません"},
        {{"c", "b"}, 12, "拡張子 .txt の画像形式は処理できません"},
        {{"missing.png"}, 12, "ファイル " + PathOf("missing.png") + " は開けません"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Dropped));
        Form->OpenPicture(PathOf("old.bmp"));
        Errors.clear();
        Drop(C.Dropped);
        EXPECT_EQ(Errors, C.Error.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{"Zintaro|" + C.Error});
        ASSERT_NE(SrcBitmap(), nullptr);
        EXPECT_EQ(SrcBitmap()->GetWidth(), C.Width);
        ASSERT_NE(CopyBitmap(), nullptr);
        EXPECT_TRUE(SamePixels(SrcBitmap(), CopyBitmap()));
    }
    EXPECT_EQ(DialogRuns, 0);
}

TEST_F(DropTest, ADamagedPictureLeavesTheOpenPictureAndItsSelection)
{
    Form->OpenPicture(PathOf("old.bmp"));
    Form->HasSelection = true;
    const std::unique_ptr<TBitmap> Before = Pattern(12, 12);
    Drop({"damaged.png"});
    ASSERT_EQ(Errors.size(), 1u);
    // The same outcome as opening the file through the menu.
    Open(PathOf("damaged.png"));
    ASSERT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Errors[0], Errors[1]);
    EXPECT_TRUE(SamePixels(SrcBitmap(), Before.get()));
    EXPECT_TRUE(Form->HasSelection);
}

}  // namespace

}  // namespace zintaro::test
