// The abstract graphic: change and progress notification, transparency, files.
#include "Graphics.h"

namespace zintaro {

void TGraphic::SetTransparent(bool Value)
{
    // Setting the same value again must not mark the graphic modified or fire OnChange.
    if (Value == FTransparent) return;
    FTransparent = Value;
    Changed(this);
}

void TGraphic::LoadFromFile(const std::string& FileName)
{
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TGraphic::SaveToFile(const std::string& FileName)
{
    TFileStream stream(FileName, fmCreate);
    SaveToStream(&stream);
}

// The flag is set before the event, so a handler already sees GetModified() true. Handlers receive
// this graphic, whatever Sender was.
void TGraphic::Changed(TObject* /*Sender*/)
{
    FModified = true;
    if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                        const TRect& R, const std::string& Msg)
{
    if (OnProgress) OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

// Clearing the flag is silent; setting it goes through the virtual Changed and so notifies.
void TGraphic::SetModified(bool Value)
{
    if (Value)
        Changed(this);
    else
        FModified = false;
}

}  // namespace zintaro
