// The main form under test: its pictures, a scripted open or save dialog, and the error
// and message boxes recorded instead of shown.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Main.h"
#include "Program.h"

namespace zintaro::test {

namespace fs = std::filesystem;

// Packs red into the low byte, then green, then blue: Rgb(0x90, 0x60, 0x30) is 0x306090. The parts
// are not masked, so each must be within 0 to 255.
inline TColor Rgb(int r, int g, int b)
{
    return TColor(r | (g << 8) | (b << 16));
}

// A 24-bit bitmap with a distinct colour in every pixel.
inline std::unique_ptr<TBitmap> Pattern(int W, int H, TPixelFormat Format = pf24bit)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            B->GetCanvas()->SetPixel(x, y, Rgb(x * 7 % 256, y * 11 % 256, (x + y) % 256));
    // Converted only after drawing, so that every format starts from the same 24-bit pixels.
    if (Format != pf24bit) B->SetPixelFormat(Format);
    return B;
}

// Writes a W x H JPEG whose rows are all alike: red rises by 4 a column and starts again at column
// 64, while green and blue are constant. JPEG loses detail, so a test should not expect these
// exact values back. If the file cannot be created, the assertion leaves only this function and
// the calling test runs on.
inline void WriteJpeg(const std::string& Path, int W, int H)
{
    FILE* F = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(F, nullptr);
    jpeg_compress_struct C{};
    jpeg_error_mgr Err{};
    // The standard handler ends the process on a libjpeg error, so no error returns to this code.
    C.err = jpeg_std_error(&Err);
    jpeg_create_compress(&C);
    jpeg_stdio_dest(&C, F);
    C.image_width = W;
    C.image_height = H;
    C.input_components = 3;
    C.in_color_space = JCS_RGB;
    jpeg_set_defaults(&C);
    jpeg_start_compress(&C, TRUE);
    std::vector<uint8_t> Row(size_t(W) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (C.next_scanline < C.image_height) {
        for (int x = 0; x < W; ++x) Row[3 * x] = uint8_t(x * 4), Row[3 * x + 1] = 128, Row[3 * x + 2] = 200;
        JSAMPROW P = Row.data();
        jpeg_write_scanlines(&C, &P, 1);
    }
    // Finishing writes out what libjpeg still buffers, so it must come before the file is closed.
    jpeg_finish_compress(&C);
    jpeg_destroy_compress(&C);
    std::fclose(F);
}

// Compares sizes, then the colours read through the canvas, so bitmaps of different pixel formats
// can still match.
inline bool SamePixels(TBitmap* A, TBitmap* B)
{
    if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight()) return false;
    for (int y = 0; y < A->GetHeight(); ++y)
        for (int x = 0; x < A->GetWidth(); ++x)
            if (A->GetCanvas()->GetPixel(x, y) != B->GetCanvas()->GetPixel(x, y)) return false;
    return true;
}

// Runs each test against a fresh form and a scratch directory. The runners are shared by the whole
// program and capture this fixture, so they are set before the form is made and cleared before the
// fixture goes.
class FormMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterPictureClasses(); }

    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's files.
        Dir = fs::temp_directory_path() / ("zintaro_app_" + std::to_string(getpid()));
        fs::create_directories(Dir);
        Application->SetTitle("Zintaro");
        Application->SetErrorBoxRunner([this](const std::string& Caption, const std::string& Text) {
            Errors.push_back(Caption + "|" + Text);
        });
        TOpenDialog::SetRunner([this](TOpenDialog& D) {
            ++DialogRuns;
            if (Answer.empty()) return false;
            D.FileName = Answer;
            // With 0 the dialog keeps the filter index it came with.
            if (AnswerFilter) D.FilterIndex = AnswerFilter;
            return true;
        });
        SetShowMessageRunner([this](const std::string& Caption, const std::string& Text) {
            Messages.push_back(Caption + "|" + Text);
            if (OnMessage) OnMessage();
        });
        Form = std::make_unique<TFormMain>(nullptr);
    }
    void TearDown() override
    {
        // The form goes first, while the recorders are still in place for whatever it reports as
        // it closes.
        Form.reset();
        Application->SetErrorBoxRunner(nullptr);
        TOpenDialog::SetRunner(nullptr);
        SetShowMessageRunner(nullptr);
        fs::remove_all(Dir);
    }

    // File > Open as the menu runs it, answering the dialog with Path ("" cancels).
    void Open(const std::string& Path)
    {
        Answer = Path;
        Application->RunHandler([this] { Form->miOpen->Click(); });
    }
    std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }
    // Null both when no picture is loaded and when the graphic is of another class.
    TBitmap* SrcBitmap() { return dynamic_cast<TBitmap*>(Form->ImageSrc->GetPicture()->GetGraphic()); }
    TBitmap* CopyBitmap() { return dynamic_cast<TBitmap*>(Form->ImageCopy->GetPicture()->GetGraphic()); }

    fs::path Dir;
    std::unique_ptr<TFormMain> Form;
    std::vector<std::string> Errors;
    // The dialog's answer: the file name ("" cancels) and, if not 0, the filter index.
    std::string Answer;
    int AnswerFilter = 0;
    int DialogRuns = 0;
    // Texts of the message boxes ("caption|text"); OnMessage runs while a box is open.
    std::vector<std::string> Messages;
    std::function<void()> OnMessage;
};

}  // namespace zintaro::test
