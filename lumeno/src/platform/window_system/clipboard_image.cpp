#include "clipboard_image.h"

#include "types.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <utility>

namespace {

// The program's pixel budget at four bytes a pixel, in the megabytes Qt's readers count in.
constexpr int kReaderLimitMegabytes = int(MaxPicturePixels * 4 / (1024 * 1024));

// The size that the first encoded picture among the data's formats declares in its header;
// invalid when none declares one. Only the header is read.
QSize DeclaredSize(const QMimeData& data) {
  for (const QString& format : data.formats()) {
    if (!format.startsWith(QLatin1String("image/")) &&
        format != QLatin1String("application/x-qt-image"))
      continue;
    QBuffer bytes;
    bytes.setData(data.data(format));
    bytes.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&bytes).size();
    if (size.isValid()) return size;
  }
  return {};
}

}  // namespace

bool ClipboardOffersImage() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasImage();
}

QImage ClipboardImage() {
  if (!ClipboardOffersImage()) return QImage();
  // Qt's readers refuse pictures above 128 MB of their own accord; the program's budget
  // is what bounds a picture here, as for files.
  QImageReader::setAllocationLimit(kReaderLimitMegabytes);
  QImage image = QGuiApplication::clipboard()->image();
  if (!image.isNull()) return std::move(image).convertToFormat(QImage::Format_RGB32);
  // Refused by its size, or no picture at all; only the first is worth a message.
  const QSize declared = DeclaredSize(*QGuiApplication::clipboard()->mimeData());
  if (declared.isValid()) {
    try {
      CheckPictureSize(declared.width(), declared.height());
    } catch (const EInvalidGraphic& error) {
      throw EInvalidGraphic(
          QStringLiteral("Cannot paste the clipboard's picture: %1").arg(error.Message()));
    }
  }
  return QImage();
}
