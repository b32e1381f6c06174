/*
 * Turns the words after the program name into a filled TCliArguments, or throws
 * std::invalid_argument with the reason. ParseCliArguments looks at the first word and passes the
 * whole list to the parser of that command, which has ReadOptions split it into positional
 * arguments and a map of options before it checks each value. The parsers write into one Result as
 * they go; a throw from Bad abandons it half filled, so callers see a complete result or none. No
 * file is touched here: IN and OUT are only recorded.
 */
#include "Arguments.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "MultiSizeIcon.h"

namespace zintaro {

const char* const CliUsage =
    "usage: zintaro-cli convert IN OUT [--png-filter MODE] [--png-level LEVEL] [--png-interlace]\n"
    "       zintaro-cli icon IN OUT --select X0,Y0,X1,Y1 [--method normal|nearest|average] "
    "[--format ico|bmp]\n"
    "                           [--sizes 16,24,32,48,64,256]\n"
    "       zintaro-cli icon IN OUT --select X0,Y0,X1,Y1 --preset windows|web|macos|linux|custom\n"
    "                           [--sizes SIZES] [--name NAME] [--margin PCT]\n"
    "                           [--background COLOR|transparent] [--sharpen] [--method ...]\n"
    "       zintaro-cli --help\n"
    "\n"
    "convert  Opens IN (png, jpg, jpeg, bmp, ...) as File > Open does and writes it to OUT in the\n"
    "         format of OUT's extension: .png (PNG), .bmp (the bitmap's BMP writer) or .dib (the DIB's).\n"
    "  --png-filter     row filter: none (the default), sub, up, average, paeth or adaptive\n"
    "  --png-level      compression: store, default (the default), fastest or best\n"
    "  --png-interlace  write the PNG interlaced (Adam7)\n"
    "icon     Opens IN as File > Open does, drags the left mouse button on the picture from\n"
    "         (X0,Y0) to (X1,Y1), which marks a square as in the window (its side is the shorter\n"
    "         extent of the drag; corners may lie outside the picture), and saves the 32x32,\n"
    "         256-colour preview to OUT as File > Save does.\n"
    "  --method  how the square is shrunk: normal (the platform's stretching copy), nearest\n"
    "            (nearest neighbour) or average (area average, the default)\n"
    "  --format  ico (the default) or bmp; OUT is written in that format whatever its name\n"
    "  --sizes   saves a multi-size icon instead, as File > Save as multi-size icon does: the\n"
    "            square at full resolution, area averaged to each size listed (any of 16, 24,\n"
    "            32, 48, 64 and 256), 32 bits per pixel with the picture's alpha\n"
    "\n"
    "Exit status: 0 done; 1 failed, with the reason on standard error and OUT left as it was;\n"
    "2 bad arguments.\n";

namespace {

// Every rejection goes through here; main prints the reason with the usage text and exits with 2.
// Since it never returns, code after a failed check can rely on the value being good.
[[noreturn]] void Bad(const std::string& Reason)
{
    throw std::invalid_argument(Reason);
}

int Coordinate(const std::string& Text)
{
    // 64 bits wide, so that a number too big for int, such as 3000000000, still parses and gets
    // the message about the range instead of the one about whole numbers.
    int64_t Value = 0;
    const char* End = Text.data() + Text.size();
    auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
    // from_chars skips no blanks, takes no plus sign and stops at the first character it can't
    // use, so " 5", "+5" and "12px" all fail here while "-5" passes.
    if (Text.empty() || Error != std::errc() || Stop != End)
        Bad("--select takes four whole numbers X0,Y0,X1,Y1, not \"" + Text + "\"");
    if (Value < -CliMaxCoordinate || Value > CliMaxCoordinate)
        Bad("--select coordinate " + Text + " lies outside " + std::to_string(-CliMaxCoordinate) + ".." +
            std::to_string(CliMaxCoordinate));
    // The cast loses nothing: the limit of 500,000,000 on either side of zero fits a 32-bit int.
    return int(Value);
}

void ParseSelect(const std::string& Value, TCliArguments& Result)
{
    // Starting with one empty part makes n commas give n + 1 parts. "1,2,3," therefore counts as
    // four, and its empty last part is turned down by Coordinate.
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

// Sizes out of Allowed (any of Low..High when Allowed is empty), each once.
void ParseSizes(const std::string& Value, const std::vector<int>& Allowed, int Low, int High,
                TCliArguments& Result)
{
    // The list for the error message: 16, 24 and 32 become "16, 24 and 32".
    std::string Choices;
    for (size_t i = 0; i < Allowed.size(); ++i)
        Choices += (i == 0 ? "" : i + 1 == Allowed.size() ? " and " : ", ") + std::to_string(Allowed[i]);
    if (Allowed.empty()) Choices = std::to_string(Low) + " to " + std::to_string(High);
    std::string Part;
    // Runs one step past the end so that the last size, which no comma follows, is handled like
    // the others: "16,32" yields 16 at i = 2 and 32 at i = 5. An empty Value reaches the checks as
    // one empty part and is rejected.
    for (size_t i = 0; i <= Value.size(); ++i) {
        if (i < Value.size() && Value[i] != ',') {
            Part += Value[i];
            continue;
        }
        int Size = 0;
        auto [Stop, Error] = std::from_chars(Part.data(), Part.data() + Part.size(), Size);
        // Low and High count only when Allowed is empty. After a failed parse Size is still 0, but
        // the tests of Error and Stop below reject the part whatever Known says.
        const bool Known = Allowed.empty() ? Size >= Low && Size <= High
                                           : std::find(Allowed.begin(), Allowed.end(), Size) != Allowed.end();
        if (Part.empty() || Error != std::errc() || Stop != Part.data() + Part.size() || !Known)
            Bad("--sizes takes sizes out of " + Choices + ", not \"" + Value + "\"");
        // Compares numbers, not text, so "16,016" is a repeat too.
        if (std::find(Result.Sizes.begin(), Result.Sizes.end(), Size) != Result.Sizes.end())
            Bad("--sizes names " + Part + " twice");
        Result.Sizes.push_back(Size);
        Part.clear();
    }
}

// Arguments after the command: options --name VALUE or --name=VALUE for the names in Valued,
// --name alone for those in Flags (given the value ""); the rest are positional.
struct TOptions {
    std::vector<std::string> Positional;
    // Keyed by the name with its dashes. A flag is stored with an empty value, so its presence has
    // to be tested with count, not by looking at the value.
    std::map<std::string, std::string> Values;
};

// The two sets belong to one command, so an option of the other command is refused as unknown.
// Values are stored as plain text; their meaning is checked by the caller.
TOptions ReadOptions(const std::vector<std::string>& Args, const std::set<std::string>& Valued,
                     const std::set<std::string>& Flags)
{
    TOptions Result;
    // Args[0] is the command itself.
    for (size_t i = 1; i < Args.size(); ++i) {
        const std::string& Arg = Args[i];
        // rfind from position 0 can only match at the start, which makes it a prefix test. A word
        // with a single dash, such as "-x", counts as positional.
        if (Arg.rfind("--", 0) != 0) {
            Result.Positional.push_back(Arg);
            continue;
        }
        std::string Name = Arg, Value;
        // Splits at the first equals sign, so the value may hold more of them: "--name=a=b" gives
        // "a=b".
        size_t Eq = Arg.find('=');
        if (Eq != std::string::npos) Name = Arg.substr(0, Eq);
        if (Flags.count(Name)) {
            if (Eq != std::string::npos) Bad(Name + " takes no value");
        } else if (Valued.count(Name)) {
            // "--name=" gives an empty value, not an error. Without an equals sign the next
            // argument is consumed whatever it looks like, and the increment of i keeps the loop
            // from reading it again.
            if (Eq != std::string::npos)
                Value = Arg.substr(Eq + 1);
            else if (i + 1 == Args.size())
                Bad(Arg + " needs a value");
            else
                Value = Args[++i];
        } else {
            Bad("unknown option " + Name);
        }
        // emplace leaves an existing entry alone and reports it, so a repeat is an error in either
        // spelling and no value silently wins.
        if (!Result.Values.emplace(Name, Value).second) Bad(Name + " given twice");
    }
    return Result;
}

// An absent option gives nullopt, which callers can tell from one given with an empty value.
std::optional<std::string> Option(const TOptions& Options, const std::string& Name)
{
    auto It = Options.Values.find(Name);
    if (It == Options.Values.end()) return std::nullopt;
    return It->second;
}

// Value's position in Names, or Bad with the option's choices.
uint8_t Choice(const std::string& Option, const std::string& Value, const std::vector<std::string>& Names)
{
    // The match is exact, case included. Callers turn the position into an enum or encoder number,
    // so the order of Names carries meaning and can't be rearranged freely.
    for (size_t i = 0; i < Names.size(); ++i)
        if (Names[i] == Value) return uint8_t(i);
    std::string List;
    for (size_t i = 0; i < Names.size(); ++i)
        List += (i == 0 ? "" : i + 1 == Names.size() ? " or " : ", ") + Names[i];
    Bad(Option + " is " + List + ", not \"" + Value + "\"");
}

void ParseConvertOptions(const std::vector<std::string>& Args, TCliArguments& Result)
{
    TOptions Options = ReadOptions(Args, {"--png-filter", "--png-level"}, {"--png-interlace"});
    if (Options.Positional.size() != 2) Bad("convert takes IN and OUT");
    Result.In = Options.Positional[0];
    Result.Out = Options.Positional[1];
    // The extension as the picture loader compares it: in lower case.
    std::string Ext;
    // A dot followed by a slash belongs to a folder: "v1.2/picture" has no extension and is
    // refused below.
    size_t Dot = Result.Out.rfind('.');
    if (Dot != std::string::npos && Result.Out.find('/', Dot) == std::string::npos)
        for (char C : Result.Out.substr(Dot + 1)) Ext += char(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
    if (Ext == "png")
        Result.Output = TCliOutput::Png;
    else if (Ext == "bmp")
        Result.Output = TCliOutput::Bmp;
    else if (Ext == "dib")
        Result.Output = TCliOutput::Dib;
    else
        Bad("convert writes .png, .bmp or .dib files, not \"" + Result.Out + "\"");
    // Any PNG option counts, even one that repeats the default. The map is sorted, so the message
    // names the alphabetically first of them.
    if (Result.Output != TCliOutput::Png && !Options.Values.empty())
        Bad(Options.Values.begin()->first + " applies to a .png OUT only");
    // The encoder's filter modes: 0 adaptive, 1 none, 2 Sub, 3 Up, 4 Average, 5 Paeth.
    if (auto F = Option(Options, "--png-filter"))
        Result.PngFilter = Choice("--png-filter", *F, {"adaptive", "none", "sub", "up", "average", "paeth"});
    // Stored as 0 store, 1 default, 2 fastest and 3 best. Without the option the initial 1 stays.
    if (auto L = Option(Options, "--png-level"))
        Result.PngLevel = Choice("--png-level", *L, {"store", "default", "fastest", "best"});
    Result.PngInterlace = Options.Values.count("--png-interlace") ? 1 : 0;
}

// Handles two forms of the command: with --preset it fills the icon set's fields and returns
// early; without it, the options that belong to a set are refused.
void ParseIconOptions(const std::vector<std::string>& Args, TCliArguments& Result)
{
    TOptions Options = ReadOptions(
        Args,
        {"--select", "--method", "--format", "--sizes", "--preset", "--name", "--margin", "--background"},
        {"--sharpen"});
    const std::vector<std::string>& Positional = Options.Positional;
    std::optional<std::string> Select = Option(Options, "--select"), Method = Option(Options, "--method"),
                               Format = Option(Options, "--format");
    if (Positional.size() != 2) Bad("icon takes IN and OUT");
    Result.In = Positional[0];
    Result.Out = Positional[1];
    if (!Select) Bad("icon needs --select X0,Y0,X1,Y1");
    ParseSelect(*Select, Result);
    // The list follows the order of TCliMethod, so "nearest" at position 1 becomes Nearest.
    if (Method) Result.Method = TCliMethod(Choice("--method", *Method, {"normal", "nearest", "average"}));
    // TCliFormat counts from 1, hence the added 1: "bmp" is at position 1 and becomes Bmp, 2.
    if (Format) Result.Format = TCliFormat(1 + Choice("--format", *Format, {"ico", "bmp"}));
    if (auto Preset = Option(Options, "--preset")) {
        if (Format) Bad("--preset writes an icon set; it takes no --format");
        std::vector<std::string> Names;
        // Names are gathered in table order, so the position Choice returns also indexes
        // IconPresets, and a preset added to the table is accepted by its name here.
        for (const TIconPreset& P : IconPresets()) Names.push_back(P.Name);
        Result.Preset = IconPresets()[Choice("--preset", *Preset, Names)].Kind;
        if (auto Name = Option(Options, "--name")) {
            // An empty name is refused because an empty Result.Name already means that the option
            // was not given.
            if (Name->empty() || *Name == "." || *Name == ".." || Name->find('/') != std::string::npos)
                Bad("--name takes a file name without a folder, not \"" + *Name + "\"");
            Result.Name = *Name;
        }
        if (auto Margin = Option(Options, "--margin")) {
            auto [Stop, Error] =
                std::from_chars(Margin->data(), Margin->data() + Margin->size(), Result.Margin);
            // Result.Margin has been written by now, but a bad value throws. "10%" fails because
            // parsing stops at the percent sign.
            if (Margin->empty() || Error != std::errc() || Stop != Margin->data() + Margin->size() ||
                Result.Margin < 0 || Result.Margin > MaxIconMargin)
                Bad("--margin takes a whole percentage from 0 to " + std::to_string(MaxIconMargin) +
                    ", not \"" + *Margin + "\"");
        }
        // "transparent" leaves Result.Background unset, the same as leaving the option out.
        if (auto Background = Option(Options, "--background"); Background && *Background != "transparent") {
            const std::string Hex =
                !Background->empty() && (*Background)[0] == '#' ? Background->substr(1) : *Background;
            uint32_t Rgb = 0;
            auto [Stop, Error] = std::from_chars(Hex.data(), Hex.data() + Hex.size(), Rgb, 16);
            // The length test demands all six digits, so the short form "#F80" is refused;
            // "0x1234" has six characters but parsing stops at the x.
            if (Hex.size() != 6 || Error != std::errc() || Stop != Hex.data() + Hex.size())
                Bad("--background is transparent or a colour #RRGGBB, not \"" + *Background + "\"");
            // Swaps red and blue, as TColor keeps red in the lowest byte: #FF8000 becomes
            // 0x0080FF, with green staying in the middle.
            Result.Background = TColor((Rgb >> 16) | (Rgb & 0xFF00) | ((Rgb & 0xFF) << 16));
        }
        Result.Sharpen = Options.Values.count("--sharpen") > 0;
        if (auto Sizes = Option(Options, "--sizes")) {
            // Custom passes an empty list, which makes ParseSizes check the range instead; other
            // presets accept only sizes of their own.
            const bool Custom = *Result.Preset == TIconSetKind::Custom;
            ParseSizes(*Sizes, Custom ? std::vector<int>{} : IconPreset(*Result.Preset).Sizes,
                       MinCustomIconSize, MaxCustomIconSize, Result);
        } else if (*Result.Preset == TIconSetKind::Custom) {
            // For the other presets an empty Sizes stands for all of their sizes, so only custom
            // must be told.
            Bad("--preset custom needs --sizes");
        }
        return;
    }
    for (const char* SetOption : {"--name", "--margin", "--background", "--sharpen"})
        if (Options.Values.count(SetOption)) Bad(std::string(SetOption) + " applies to --preset only");
    if (auto Sizes = Option(Options, "--sizes")) {
        // Format starts as Ico, so only an explicit bmp gets here.
        if (Result.Format != TCliFormat::Ico) Bad("--sizes writes an icon; it takes no --format bmp");
        ParseSizes(*Sizes, std::vector<int>(std::begin(MultiSizeIconSizes), std::end(MultiSizeIconSizes)), 0,
                   0, Result);
    }
}

}  // namespace

TCliArguments ParseCliArguments(const std::vector<std::string>& Args)
{
    // Command starts as Help, so returning this untouched asks main for the usage.
    TCliArguments Result;
    // Comes before any other check, so --help wins even when the rest of the line is wrong.
    for (const std::string& Arg : Args)
        if (Arg == "--help") return Result;
    // Must come before Args[0] is read.
    if (Args.empty()) Bad("no command given");
    if (Args[0] == "convert") {
        Result.Command = TCliCommand::Convert;
        ParseConvertOptions(Args, Result);
    } else if (Args[0] == "icon") {
        Result.Command = TCliCommand::Icon;
        ParseIconOptions(Args, Result);
    } else {
        Bad("unknown command \"" + Args[0] + "\"");
    }
    return Result;
}

}  // namespace zintaro
