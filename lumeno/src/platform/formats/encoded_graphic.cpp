/*
 * Guards the bytes of an encoded picture on their way in and out. Decode stores them, and
 * SaveToFile passes them to SaveEncodedBytes, which refuses empty data before the file is touched.
 */
#include "encoded_graphic.h"

#include "file_io.h"

void SaveEncodedBytes(const QString& fileName, const QByteArray& data, const char* formatName) {
  // One arg call fills in both texts, so a "%1" inside the file name stays as it is.
  if (data.isEmpty())
    throw EInvalidOperation(QStringLiteral("Cannot save an empty %1 picture as \"%2\"")
                                .arg(QLatin1String(formatName), fileName));
  SaveBytesToFile(fileName, data);
}

void TEncodedGraphic::SaveToFile(const QString& fileName) const {
  SaveEncodedBytes(fileName, FData, FFormatName);
}

void TEncodedGraphic::Decode(const QByteArray& data) {
  DecodeFile(data);
  FData = data;
}

void TEncodedGraphic::CheckEncodable(const TBitmap& source, int maxSide) const {
  if (source.Empty() || source.Image().isNull())
    throw EInvalidOperation(
        QStringLiteral("Cannot write an empty picture as %1").arg(QLatin1String(FFormatName)));
  // A side equal to maxSide still passes.
  if (maxSide > 0 && (source.Width() > maxSide || source.Height() > maxSide))
    throw EInvalidOperation(
        QStringLiteral("A %1 picture is at most %2 pixels a side; this one is %3 x %4")
            .arg(QLatin1String(FFormatName))
            .arg(maxSide)
            .arg(source.Width())
            .arg(source.Height()));
}
