#pragma once
// Pictures on the clipboard as another program offers them: encoded bytes, which Qt's
// clipboard of the window system decodes when asked for an image. Qt's offscreen clipboard
// never decodes bytes, so the tests offer them through this.

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <utility>

// PNG bytes that turn into an image through Qt's readers (QImage::fromData), as
// QInternalMimeData does with a foreign owner's image/png.
class ForeignClipboardPicture : public QMimeData {
 public:
  explicit ForeignClipboardPicture(QByteArray png) : png_(std::move(png)) {}
  QStringList formats() const override {
    return {QStringLiteral("image/png"), QStringLiteral("application/x-qt-image")};
  }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (!formats().contains(mimeType)) return {};
    if (type.id() == QMetaType::QImage) return QImage::fromData(png_);
    return png_;
  }

 private:
  QByteArray png_;
};

inline void OfferEncoded(const QByteArray& png) {
  QGuiApplication::clipboard()->setMimeData(new ForeignClipboardPicture(png));
}

inline QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes;
}
