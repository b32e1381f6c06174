// File dialog models and the simple message box. How a dialog is shown is up to a
// replaceable runner: the window front end installs one, tests and the command line
// install scripted ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Controls.h"

namespace zintaro {

using TOpenOptions = uint32_t;
inline constexpr TOpenOptions ofOverwritePrompt = 0x01, ofHideReadOnly = 0x02, ofFileMustExist = 0x04,
                              ofEnableSizing = 0x08;

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
    std::string ClassName() const override { return "TOpenDialog"; }

    // "description|pattern|description|pattern..."; patterns separated by ';'.
    std::string Filter;
    // 1-based entry of Filter; preselected when the dialog opens, reported when it closes.
    int FilterIndex = 1;
    std::string FileName;
    std::string DefaultExt;
    std::string Title;
    // The folder the dialog opens in when FileName names none ("" for the front end's
    // default).
    std::string InitialDir;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;

    virtual bool IsSaveDialog() const { return false; }
    virtual bool GetShowPlacesBar() const { return false; }
    virtual bool GetShowPicturePreview() const { return false; }
    // The (description, patterns) pairs of Filter.
    std::vector<std::pair<std::string, std::string>> GetFilterEntries() const;
    // The extension a save adds to a name typed without one, without "*." or ".": that of
    // the 1-based filter entry Index when the entry names exactly one ("*.bmp" gives "bmp"),
    // else (and for Index 0) that of DefaultExt. The format written follows the filter, so
    // must the name.
    std::string ExtensionForFilter(int Index) const;

    // Shows the dialog modally through the runner; true if the user confirmed. Without a
    // runner there is nobody to ask, which counts as cancelled.
    bool Execute();

    using TRunner = std::function<bool(TOpenDialog& Dialog)>;
    static void SetRunner(TRunner Runner);
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
    std::string ClassName() const override { return "TSaveDialog"; }
    bool IsSaveDialog() const override { return true; }
};

// Open dialog with a places bar and a preview of the selected picture.
class TCoolOpenPictureDialog : public TOpenDialog {
public:
    explicit TCoolOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
    std::string ClassName() const override { return "TCoolOpenPictureDialog"; }
    bool GetShowPlacesBar() const override { return ShowPlacesBar; }
    bool GetShowPicturePreview() const override { return true; }
    bool ShowPlacesBar = false;
};

class TCoolSavePictureDialog : public TSaveDialog {
public:
    explicit TCoolSavePictureDialog(TComponent* AOwner) : TSaveDialog(AOwner) {}
    std::string ClassName() const override { return "TCoolSavePictureDialog"; }
    bool GetShowPlacesBar() const override { return ShowPlacesBar; }
    bool ShowPlacesBar = false;
};

// Text with one OK button, captioned with the application title; returns when dismissed.
void ShowMessage(const std::string& Msg);
using TShowMessageRunner = std::function<void(const std::string& Caption, const std::string& Text)>;
// Default without a runner: the text goes to standard output.
void SetShowMessageRunner(TShowMessageRunner Runner);

}  // namespace zintaro
