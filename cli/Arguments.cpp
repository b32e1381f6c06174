#include "Arguments.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace zintaro {

const char* const CliUsage =
    "usage: zintaro-cli convert IN OUT\n"
    "       zintaro-cli icon IN OUT --select X0,Y0,X1,Y1 [--method normal|nearest|average] "
    "[--format ico|bmp]\n"
    "       zintaro-cli --help\n"
    "\n"
    "convert  Opens IN (png, jpg, jpeg, bmp, ...) as File > Open does and writes it to OUT as a BMP\n"
    "         file.\n"
    "icon     Opens IN as File > Open does, drags the left mouse button on the picture from\n"
    "         (X0,Y0) to (X1,Y1), which marks a square as in the window (its side is the shorter\n"
    "         extent of the drag; corners may lie outside the picture), and saves the 32x32,\n"
    "         256-colour preview to OUT as File > Save does.\n"
    "  --method  how the square is shrunk: normal (the platform's stretching copy), nearest\n"
    "            (nearest neighbour) or average (area average, the default)\n"
    "  --format  ico (the default) or bmp; OUT is written in that format whatever its name\n"
    "\n"
    "Exit status: 0 done; 1 failed, with the reason on standard error and OUT left as it was;\n"
    "2 bad arguments.\n";

namespace {

[[noreturn]] void Bad(const std::string& Reason)
{
    throw std::invalid_argument(Reason);
}

int Coordinate(const std::string& Text)
{
    int64_t Value = 0;
    const char* End = Text.data() + Text.size();
    auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
    if (Text.empty() || Error != std::errc() || Stop != End)
        Bad("--select takes four whole numbers X0,Y0,X1,Y1, not \"" + Text + "\"");
    if (Value < -CliMaxCoordinate || Value > CliMaxCoordinate)
        Bad("--select coordinate " + Text + " lies outside " + std::to_string(-CliMaxCoordinate) + ".." +
            std::to_string(CliMaxCoordinate));
    return int(Value);
}

void ParseSelect(const std::string& Value, TCliArguments& Result)
{
    std::vector<std::string> Parts(1);
    for (char C : Value) {
        if (C == ',')
            Parts.emplace_back();
        else
            Parts.back() += C;
    }
    if (Parts.size() != 4) Bad("--select takes four whole numbers X0,Y0,X1,Y1, not \"" + Value + "\"");
    Result.X0 = Coordinate(Parts[0]);
    Result.Y0 = Coordinate(Parts[1]);
    Result.X1 = Coordinate(Parts[2]);
    Result.Y1 = Coordinate(Parts[3]);
}

void ParseIconOptions(const std::vector<std::string>& Args, TCliArguments& Result)
{
    std::vector<std::string> Positional;
    std::optional<std::string> Select, Method, Format;
    for (size_t i = 1; i < Args.size(); ++i) {
        const std::string& Arg = Args[i];
        if (Arg.rfind("--", 0) != 0) {
            Positional.push_back(Arg);
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string Name = Arg, Value;
        if (size_t Eq = Arg.find('='); Eq != std::string::npos) {
            Name = Arg.substr(0, Eq);
            Value = Arg.substr(Eq + 1);
        } else {
            if (i + 1 == Args.size()) Bad(Arg + " needs a value");
            Value = Args[++i];
        }
        std::optional<std::string>* Slot = Name == "--select"   ? &Select
                                           : Name == "--method" ? &Method
                                           : Name == "--format" ? &Format
                                                                : nullptr;
        if (!Slot) Bad("unknown option " + Name);
        if (*Slot) Bad(Name + " given twice");
        *Slot = Value;
    }
    if (Positional.size() != 2) Bad("icon takes IN and OUT");
    Result.In = Positional[0];
    Result.Out = Positional[1];
    if (!Select) Bad("icon needs --select X0,Y0,X1,Y1");
    ParseSelect(*Select, Result);
    if (Method) {
        if (*Method == "normal")
            Result.Method = TCliMethod::Normal;
        else if (*Method == "nearest")
            Result.Method = TCliMethod::Nearest;
        else if (*Method == "average")
            Result.Method = TCliMethod::Average;
        else
            Bad("--method is normal, nearest or average, not \"" + *Method + "\"");
    }
    if (Format) {
        if (*Format == "ico")
            Result.Format = TCliFormat::Ico;
        else if (*Format == "bmp")
            Result.Format = TCliFormat::Bmp;
        else
            Bad("--format is ico or bmp, not \"" + *Format + "\"");
    }
}

}  // namespace

TCliArguments ParseCliArguments(const std::vector<std::string>& Args)
{
    TCliArguments Result;
    for (const std::string& Arg : Args)
        if (Arg == "--help") return Result;
    if (Args.empty()) Bad("no command given");
    if (Args[0] == "convert") {
        if (Args.size() != 3) Bad("convert takes IN and OUT");
        Result.Command = TCliCommand::Convert;
        Result.In = Args[1];
        Result.Out = Args[2];
    } else if (Args[0] == "icon") {
        Result.Command = TCliCommand::Icon;
        ParseIconOptions(Args, Result);
    } else {
        Bad("unknown command \"" + Args[0] + "\"");
    }
    return Result;
}

}  // namespace zintaro
