/*
 * Translates between the model's byte vectors, keyed by MIME type, and Qt's QMimeData; each call
 * goes to the desktop clipboard and nothing is cached here.
 */
#include "DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace zintaro {

std::vector<std::string> DesktopClipboard::GetFormats()
{
    std::vector<std::string> Formats;
    if (const QMimeData* Data = QGuiApplication::clipboard()->mimeData())
        for (const QString& F : Data->formats()) Formats.push_back(F.toStdString());
    return Formats;
}

std::vector<uint8_t> DesktopClipboard::GetData(const std::string& Format)
{
    const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
    // With no data object the result is empty, just as for a format the clipboard lacks.
    if (!Data) return {};
    const QByteArray Bytes = Data->data(QString::fromStdString(Format));
    return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

void DesktopClipboard::SetItems(const std::vector<TClipboardItem>& Items)
{
    auto* Data = new QMimeData;
    for (const TClipboardItem& I : Items) {
        const QByteArray Bytes(reinterpret_cast<const char*>(I.Data.data()), qsizetype(I.Data.size()));
        if (I.Format == "image/png") Data->setImageData(QImage::fromData(Bytes, "PNG"));
        Data->setData(QString::fromStdString(I.Format), Bytes);
    }
    // The clipboard takes ownership of Data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(Data);
}

}  // namespace zintaro
