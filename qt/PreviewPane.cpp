#include "PreviewPane.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "BitmapImage.h"

namespace zintaro {

PreviewPane::PreviewPane(QWidget* Parent) : QLabel(Parent), FMaker(MakePicturePreview)
{
    setObjectName("PicturePreview");
    setFixedSize(PaneSize, PaneSize);
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
}

PreviewPane::~PreviewPane()
{
    // The worker may still be decoding: it stops at its next row, and nobody waits for it.
    if (FCancel) *FCancel = true;
}

int PreviewPane::GetBoxSize() const
{
    return PaneSize - 2 * frameWidth();
}

void PreviewPane::ShowFile(const QString& Path)
{
    if (!Path.isEmpty() && Path == FFile) return;  // shown, or on its way
    if (FCancel) *FCancel = true;
    FCancel.reset();
    clear();
    const quint64 Request = ++FRequest;
    const QFileInfo Info(Path);
    // Only regular files: a pipe or device would hold the worker for ever.
    if (!Info.isFile() || !TPicture::SupportsExtension(Info.suffix().toStdString())) {
        FFile.clear();
        emit PreviewReady(Path);
        return;
    }
    FFile = Path;
    FCancel = std::make_shared<TCancelFlag>(false);
    auto* Watcher = new QFutureWatcher<QImage>(this);
    connect(Watcher, &QFutureWatcher<QImage>::finished, this, [this, Watcher, Request] {
        Deliver(Request, Watcher->result());
        Watcher->deleteLater();
    });
    Watcher->setFuture(QtConcurrent::run(
        [Maker = FMaker, File = QFile::encodeName(Path).toStdString(), Box = GetBoxSize(), Cancel = FCancel] {
            if (*Cancel) return QImage();
            try {
                std::unique_ptr<TBitmap> Preview = Maker(File, Box, Box, *Cancel);
                return Preview && !Preview->GetEmpty() ? BitmapToImage(Preview.get()) : QImage();
            } catch (...) {
                // Damaged, unreadable or stopped: the pane stays empty, and no error is shown.
                return QImage();
            }
        }));
}

void PreviewPane::Deliver(quint64 Request, const QImage& Image)
{
    if (Request != FRequest) return;  // a file selected before the current one
    if (!Image.isNull()) setPixmap(QPixmap::fromImage(Image));
    FCancel.reset();
    emit PreviewReady(FFile);
}

}  // namespace zintaro
