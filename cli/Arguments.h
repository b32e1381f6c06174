// The command line of zintaro-cli: its commands, their options, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IconSets.h"

namespace zintaro {

enum class TCliCommand { Help, Convert, Icon };
// The Option menu's shrinking methods, in menu order.
enum class TCliMethod { Normal, Nearest, Average };
// The save dialog's filter entries, 1-based as the dialog numbers them.
enum class TCliFormat { Ico = 1, Bmp = 2 };
// What convert writes, chosen by OUT's extension.
enum class TCliOutput { Bmp, Png, Dib };

struct TCliArguments {
    TCliCommand Command = TCliCommand::Help;
    std::string In, Out;
    // The left drag: button down at (X0, Y0), moved to and released at (X1, Y1).
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    TCliMethod Method = TCliMethod::Average;
    TCliFormat Format = TCliFormat::Ico;
    // --sizes: the multi-size icon's sizes, in the order given; empty for the 32x32 icon. With
    // a preset, the sizes of it to write (empty: all).
    std::vector<int> Sizes;
    // --preset: writes that icon set through the export dialog instead.
    std::optional<TIconSetKind> Preset;
    // The set's options: --name (empty: the dialog's default, IN's name), --margin,
    // --background (none: transparent), --sharpen.
    std::string Name;
    int Margin = 0;
    std::optional<TColor> Background;
    bool Sharpen = false;
    TCliOutput Output = TCliOutput::Bmp;
    // PNG encoder settings: filter mode, compression level and interlace (0 or Adam7).
    uint8_t PngFilter = 1, PngLevel = 1, PngInterlace = 0;
};

// Mouse coordinates accepted by --select. Any corner of any picture the program can hold lies
// well inside, and the squaring of a drag between two of them stays within 32-bit arithmetic.
inline constexpr int CliMaxCoordinate = 500'000'000;

extern const char* const CliUsage;

// The arguments after the program name. Throws std::invalid_argument with a one-line reason
// for anything it does not accept; --help anywhere asks for the usage.
TCliArguments ParseCliArguments(const std::vector<std::string>& Args);

}  // namespace zintaro
