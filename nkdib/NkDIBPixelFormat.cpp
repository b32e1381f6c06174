// The PixelFormat setter: progress reports, the routing of a format change through a chain
// of single-step conversions, and the adoption of the result.
#include <vector>

#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

namespace {

using TStep = std::function<void(const TNkDIBInfos& Source, TNkDIBInfos& Dest, bool UseFMO)>;

constexpr const char* PixelFormatError = "TNkIntenalDIB.SetPixelsFormat: PixelFormat Error";

// Plain, WithMono and WithProgress give converters with different parameter lists the one
// signature that SetPixelsFormat calls.
TStep Plain(void (*Fn)(const TNkDIBInfos&, TNkDIBInfos&, bool))
{
    return Fn;
}

TStep WithMono(void (*Fn)(const TNkDIBInfos&, TNkDIBInfos&, uint32_t, bool), uint32_t MonoRGB)
{
    return [Fn, MonoRGB](const TNkDIBInfos& S, TNkDIBInfos& D, bool UseFMO) { Fn(S, D, MonoRGB, UseFMO); };
}

// Progress is captured by reference, so the caller's function object must outlive the step. That
// holds here because the steps are built and run within one SetPixelsFormat call.
TStep WithProgress(void (*Fn)(const TNkDIBInfos&, TNkDIBInfos&, bool, const TNkProgressProc&),
                   const TNkProgressProc& Progress)
{
    return [Fn, &Progress](const TNkDIBInfos& S, TNkDIBInfos& D, bool UseFMO) { Fn(S, D, UseFMO, Progress); };
}

// The true-colour reduction to 8 (Eight) or 4 bits that Mode selects.
TStep Reduction(bool Eight, TNkConvertMode Mode, const TNkProgressProc& Progress)
{
    // Mode is checked only here, so it matters only for routes from 24 bits to 4 or 8 bits.
    Assert(Mode == nkCmLow || Mode == nkCmHigh, PixelFormatError);
    if (Mode == nkCmLow)
        return WithProgress(Eight ? ConvertTrueColorTo8BitRGBLow : ConvertTrueColorTo4BitRGBLow, Progress);
    return WithProgress(Eight ? ConvertTrueColorTo8BitRGBHigh : ConvertTrueColorTo4BitRGBHigh, Progress);
}

// The steps that turn Current into Target, in order.
std::vector<TStep> Route(TNkPixelFormat Current, TNkPixelFormat Target, TNkConvertMode Mode, uint32_t MonoRGB,
                         const TNkProgressProc& Progress)
{
    // Equal formats have no route; TNkDIB::SetPixelFormat returns early for them. The upper bound
    // relies on the order of the enum values.
    Assert(Current != Target && Target <= nkPfHalfToneBW, PixelFormatError);
    // Run-length images are decoded first for every target but their own uncompressed form.
    if (Target == nkPfHalfTone || Target == nkPfHalfToneBW) {
        // At most one of the two decoders applies, so a halftone route has one or two steps.
        std::vector<TStep> steps;
        if (Current == nkPf4BitRLE) steps.push_back(Plain(Convert4BitRLETo4BitRGB));
        if (Current == nkPf8BitRLE) steps.push_back(Plain(Convert8BitRLETo8BitRGB));
        steps.push_back(Plain(Target == nkPfHalfTone ? ConvertToHalfTone : ConvertToHalfToneBW));
        return steps;
    }
    // Encoding is the last step wherever it occurs, since the depth changes work on uncompressed
    // pixels.
    const TStep rle4 = Plain(Convert4BitRGBTo4BitRLE), rle8 = Plain(Convert8BitRGBTo8BitRLE);
    switch (Current) {
        case nkPf1Bit:
            switch (Target) {
                case nkPf4Bit:
                    return {Plain(Convert1BitRGBTo4BitRGB)};
                case nkPf4BitRLE:
                    return {Plain(Convert1BitRGBTo4BitRGB), rle4};
                case nkPf8Bit:
                    return {Plain(Convert1BitRGBTo8BitRGB)};
                case nkPf8BitRLE:
                    return {Plain(Convert1BitRGBTo8BitRGB), rle8};
                case nkPf24Bit:
                    return {Plain(Convert1BitRGBToTrueColor)};
                default:
                    break;
            }
            break;
        // Among the 4-bit targets only 1 bit loses colours, and it is the only one that needs
        // MonoRGB.
        case nkPf4Bit:
            switch (Target) {
                case nkPf1Bit:
                    return {WithMono(Convert4BitRGBTo1BitRGB, MonoRGB)};
                case nkPf4BitRLE:
                    return {rle4};
                case nkPf8Bit:
                    return {Plain(Convert4BitRGBTo8BitRGB)};
                case nkPf8BitRLE:
                    return {Plain(Convert4BitRGBTo8BitRGB), rle8};
                case nkPf24Bit:
                    return {Plain(Convert4BitRGBToTrueColor)};
                default:
                    break;
            }
            break;
        case nkPf4BitRLE: {
            const TStep decode = Plain(Convert4BitRLETo4BitRGB);
            switch (Target) {
                case nkPf1Bit:
                    return {decode, WithMono(Convert4BitRGBTo1BitRGB, MonoRGB)};
                case nkPf4Bit:
                    return {decode};
                case nkPf8Bit:
                    return {decode, Plain(Convert4BitRGBTo8BitRGB)};
                case nkPf8BitRLE:
                    // A change between the two run-length forms takes three steps: decode at the
                    // old depth, change the depth, encode at the new one.
                    return {decode, Plain(Convert4BitRGBTo8BitRGB), rle8};
                case nkPf24Bit:
                    return {decode, Plain(Convert4BitRGBToTrueColor)};
                default:
                    break;
            }
            break;
        }
        case nkPf8Bit: {
            // This step calls Progress 16 times, and the run-length step that may follow adds no
            // calls.
            const TStep to4 = WithProgress(Convert8BitRGBTo4BitRGB, Progress);
            switch (Target) {
                case nkPf1Bit:
                    return {WithMono(Convert8BitTo1BitRGB, MonoRGB)};
                case nkPf4Bit:
                    return {to4};
                case nkPf4BitRLE:
                    return {to4, rle4};
                case nkPf8BitRLE:
                    return {rle8};
                case nkPf24Bit:
                    return {Plain(Convert8BitRGBToTrueColor)};
                default:
                    break;
            }
            break;
        }
        case nkPf8BitRLE: {
            const TStep decode = Plain(Convert8BitRLETo8BitRGB);
            const TStep to4 = WithProgress(Convert8BitRGBTo4BitRGB, Progress);
            switch (Target) {
                case nkPf1Bit:
                    return {decode, WithMono(Convert8BitTo1BitRGB, MonoRGB)};
                case nkPf4Bit:
                    return {decode, to4};
                case nkPf4BitRLE:
                    return {decode, to4, rle4};
                case nkPf8Bit:
                    return {decode};
                case nkPf24Bit:
                    return {decode, Plain(Convert8BitRGBToTrueColor)};
                default:
                    break;
            }
            break;
        }
        case nkPf24Bit:
            switch (Target) {
                case nkPf1Bit:
                    return {WithMono(ConvertTrueColorTo1BitRGB, MonoRGB)};
                case nkPf4Bit:
                    return {Reduction(false, Mode, Progress)};
                case nkPf4BitRLE:
                    return {Reduction(false, Mode, Progress), rle4};
                case nkPf8Bit:
                    return {Reduction(true, Mode, Progress)};
                case nkPf8BitRLE:
                    return {Reduction(true, Mode, Progress), rle8};
                default:
                    break;
            }
            break;
        default:
            break;
    }
    // Reached when Current has no case above, or when its inner switch has none for Target.
    Assert(false, PixelFormatError);
    return {};
}

}  // namespace

// Runs the steps in a chain: the first reads the DIB's own pixels, each later one the result
// before it. DIBInfos is replaced only after the last step, so an exception leaves the image as it
// was. From 8-bit to 4-bit run-length there are three results; the third is adopted and the other
// two are freed.
void TNkInternalDIB::SetPixelsFormat(TNkPixelFormat Target, TNkConvertMode Mode, uint32_t MonoRGB,
                                     const TNkProgressProc& Progress)
{
    const std::vector<TStep> steps = Route(GetPixelFormat(), Target, Mode, MonoRGB, Progress);
    // The same flag goes to the converters and to ReleaseMemory, so memory is released in the mode
    // it was requested in.
    const bool useFMO = UseFMO != 0;
    std::vector<TNkDIBInfos> results;
    // With the room reserved, push_back never has to grow the vector. A failed growth would lose
    // the Bits of next, which no entry records yet.
    results.reserve(steps.size());
    // Intermediate results are released newest first, on success and on failure.
    auto releaseFrom = [&](size_t Count) {
        while (results.size() > Count) {
            ReleaseMemory(results.back().MappingHandle, results.back().Bits, useFMO);
            results.pop_back();
        }
    };
    try {
        for (const TStep& step : steps) {
            TNkDIBInfos next;
            // A step that throws has added nothing to results, so the handler frees only the
            // output of completed steps.
            step(results.empty() ? DIBInfos : results.back(), next, useFMO);
            results.push_back(next);
        }
    } catch (...) {
        releaseFrom(0);
        throw;
    }
    // The final result is copied and taken off the list first; otherwise releaseFrom(0) below
    // would free the pixels just adopted.
    const TNkDIBInfos result = results.back();
    results.pop_back();
    // The old pixels can go only now, because the first step reads them and a failure must leave
    // them in place.
    ReleaseMemory(DIBInfos.MappingHandle, DIBInfos.Bits, useFMO);
    DIBInfos = result;
    UpdatePalette();
    releaseFrom(0);
}

// Wraps the conversion in progress events and change notices. Asking for the current format does
// nothing at all, not even UniqueDIB.
void TNkDIB::SetPixelFormat(TNkPixelFormat Value)
{
    if (GetPixelFormat() == Value) return;
    UniqueDIB();
    const TNkPixelFormat current = GetPixelFormat();
    struct TProgressRow {
        TNkPixelFormat Current, Target;
        int Total;
        const char* Message;
    };
    // Lists the pairs whose route contains a step that reports progress. Total is the number of
    // calls that step makes: 2^4 = 16 for a division into 16 colours, 2^8 = 256 for one into 256.
    // Other pairs send no progress events. A new reporting route needs a row here, or StepProgress
    // would run with an old total.
    static const TProgressRow rows[] = {
        {nkPf8Bit, nkPf4Bit, 16, "PixelFormat 8Bit -> 4Bit"},
        {nkPf8Bit, nkPf4BitRLE, 16, "PixelFormat 8Bit -> 4BitRLE"},
        {nkPf8BitRLE, nkPf4Bit, 16, "PixelFormat 8BitRLE -> 4Bit"},
        {nkPf8BitRLE, nkPf4BitRLE, 16, "PixelFormat 8BitRLE -> 4BitRLE"},
        {nkPf24Bit, nkPf4Bit, 16, "PixelFormat 24Bit -> 4Bit"},
        {nkPf24Bit, nkPf4BitRLE, 16, "PixelFormat 24Bit -> 4BitRLE"},
        {nkPf24Bit, nkPf8Bit, 256, "PixelFormat 24Bit -> 8Bit"},
        {nkPf24Bit, nkPf8BitRLE, 256, "PixelFormat 24Bit -> 8BitRLE"},
    };
    bool progress = false;
    for (const TProgressRow& row : rows)
        if (row.Current == current && row.Target == Value) {
            // The message and total must be set before StartProgress, which already sends the
            // message.
            PrepareProgress(row.Total, row.Message);
            StartProgress();
            progress = true;
        }
    try {
        // The temporary function made from the lambda lives until this call returns, which covers
        // the references held by the steps.
        InternalDIB->SetPixelsFormat(Value, FConvertMode, ColorToRGB(FMonoColor), [this] { StepProgress(); });
    } catch (...) {
        // The image keeps its old format here, but a started progress display still has to be
        // closed before the exception goes on. SetModified is skipped.
        UpdatePaletteModified();
        if (progress) EndProgress();
        throw;
    }
    UpdatePaletteModified();
    if (progress) EndProgress();
    UpdatePaletteModified();
    SetModified(true);
}

// Clearing the count keeps the steps of an earlier conversion out of the new percentage.
void TNkDIB::PrepareProgress(int Total, const std::string& Message)
{
    FProgressMessage = Message;
    FProgressTotal = Total;
    FProgressCount = 0;
}

void TNkDIB::StartProgress()
{
    Progress(this, psStarting, 0, false, Rect(0, 0, GetWidth(), GetHeight()), FProgressMessage);
}

void TNkDIB::StepProgress()
{
    // The last step stays silent because EndProgress reports the 100 percent. With a total of 16,
    // the first call reports 100 / 16 = 6, the eighth 50 and the fifteenth 93, and the sixteenth
    // returns here.
    if (++FProgressCount == FProgressTotal) return;
    Progress(this, psRunning, uint8_t(FProgressCount * 100 / FProgressTotal), false,
             Rect(0, 0, GetWidth(), GetHeight()), FProgressMessage);
}

// Sent after a failed conversion too, so 100 percent marks the end of the work and not its
// success.
void TNkDIB::EndProgress()
{
    Progress(this, psEnding, 100, true, Rect(0, 0, GetWidth(), GetHeight()), FProgressMessage);
}

}  // namespace zintaro
