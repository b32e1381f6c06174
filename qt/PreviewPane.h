// The open dialog's picture preview: made on a worker thread, so that the dialog answers
// input whatever file is selected, and shown only for the file selected last.
#pragma once

#include <QImage>
#include <QLabel>
#include <QString>
#include <functional>
#include <memory>

#include "PicturePreview.h"

namespace zintaro {

class PreviewPane : public QLabel {
    Q_OBJECT
public:
    // Side of the square pane; the picture is shown inside its frame.
    static constexpr int PaneSize = 160;

    explicit PreviewPane(QWidget* Parent);
    ~PreviewPane() override;

    // Starts making Path's preview away from the user interface and clears the pane until it
    // is ready. The work for the file before is told to stop and its result, should it still
    // come, is dropped. A file that is not a picture, or does not load, leaves the pane empty.
    // The file already shown or on its way is not made again.
    void ShowFile(const QString& Path);
    // The file whose preview is shown or on its way; empty for none.
    const QString& GetFile() const { return FFile; }
    // The edge of the area the picture is fitted in.
    int GetBoxSize() const;

    // What makes a preview (MakePicturePreview unless replaced); it runs on a worker thread.
    using TMaker = std::function<std::unique_ptr<TBitmap>(const std::string& FileName, int32_t BoxWidth,
                                                          int32_t BoxHeight, const TCancelFlag& Cancel)>;
    void SetMaker(TMaker Maker) { FMaker = std::move(Maker); }

signals:
    // The work for Path is over and the pane shows its outcome (its picture, or nothing).
    void PreviewReady(const QString& Path);

private:
    void Deliver(quint64 Request, const QImage& Image);

    TMaker FMaker;
    QString FFile;
    quint64 FRequest = 0;                  // numbers the calls of ShowFile
    std::shared_ptr<TCancelFlag> FCancel;  // the current work's stop flag, shared with it
};

}  // namespace zintaro
