/*
 * Fetches the clipboard's picture as Format_RGB32, or a null image when the clipboard offers none.
 */
#include "clipboard_image.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

bool ClipboardOffersImage() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasImage();
}

QImage ClipboardImage() {
  if (!ClipboardOffersImage()) return QImage();
  const QImage image = QGuiApplication::clipboard()->image();
  // An offered picture can still arrive null, and is then returned unconverted.
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}
