// Icon sets: what each platform asks for (the presets, as data), the files of a set and
// their writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MultiSizeIcon.h"

namespace zintaro {

enum class TIconSetKind { Windows, Web, MacOS, Linux, Custom };

struct TIconPreset {
    TIconSetKind Kind;
    // As the export dialog lists it.
    const char* Caption;
    // As zintaro-cli's --preset names it.
    const char* Name;
    // Writes a folder of files; otherwise one file with Extension (without the dot).
    bool Folder;
    const char* Extension;
    // The sizes it offers, smallest first; a custom set takes any of CustomIconSizes instead.
    std::vector<int> Sizes;
};

// Every preset, in the dialog's order.
const std::vector<TIconPreset>& IconPresets();
const TIconPreset& IconPreset(TIconSetKind Kind);
// The bounds of a custom set's sizes.
inline constexpr int MinCustomIconSize = 8, MaxCustomIconSize = 1024;

// One set to write: the preset, the sizes chosen (each offered by the preset), for a custom
// set each size's storage, the name of a Linux set's files, and how the images are made.
struct TIconSetRequest {
    TIconSetKind Kind = TIconSetKind::Windows;
    std::vector<int> Sizes;
    std::vector<TIconStorage> Storage;
    std::string Name;
    TIconImageOptions Options;
};

// How a custom set stores a size unless told otherwise: PNG from 256 up, as Windows does.
TIconStorage DefaultIconStorage(int Size);

// Why Request cannot be written (no sizes, a size the preset does not offer or named twice,
// a storage list of another length, a name that is no plain file name), or "" if it can. The
// texts are the messages the export shows.
std::string IconSetRequestError(const TIconSetRequest& Request);

// One file of a set: its name relative to the set's folder ("" for a one-file set) and bytes.
struct TIconSetFile {
    std::string Name;
    std::vector<uint8_t> Bytes;
};

// The files of Request from its images (one per size of Request.Sizes, in that order).
std::vector<TIconSetFile> IconSetFiles(const TIconSetRequest& Request, const std::vector<TIconImage>& Images);

// Makes the images of Request from Square and Alpha (as MakeIconImages takes them) and
// writes its files to Out: the file, or the folder (made with any folders it needs). Every
// file is written to a temporary beside it first, and all of them take their names only when
// every one is on disk, so a failure leaves no partial file and keeps the earlier files of
// those names. A request IconSetRequestError refuses raises EInvalidGraphic with its reason.
void WriteIconSet(const std::string& Out, const TIconSetRequest& Request, TBitmap* Square, TBitmap* Alpha);
// The same with the images already made (one per size of Request.Sizes, in that order).
void WriteIconSetImages(const std::string& Out, const TIconSetRequest& Request,
                        const std::vector<TIconImage>& Images);

}  // namespace zintaro
