/*
 * Finds a picture format by a name's extension and writes the picture in it. The two announcing
 * saves call the notifier first and then share WritePictureByExtension with the silent one. Each
 * save clears savedName early and sets it only after the write returns, so an exception leaves it
 * empty.
 */
#include "save_by_extension.h"

#include "bitmapstuff.h"
#include "file_io.h"
#include "picture_metadata.h"

#include <utility>

namespace {

// Held inside the function so that it exists by the first call, even one made while other static
// objects are being set up.
std::function<void(const QString&)>& SaveNotifier() {
  static std::function<void(const QString&)> notifier;
  return notifier;
}

}  // namespace

void SetSaveNotifier(std::function<void(const QString&)> notifier) {
  SaveNotifier() = std::move(notifier);
}

const TFileFormat* FormatWrittenFor(const QString& fileName) {
  // mid(1) drops the dot: "a.jpeg" is looked up as "jpeg", and a name without an extension as an
  // empty string.
  return WrittenFormat(ExtractFileExt(fileName).mid(1));
}

TColours ColoursWrittenFor(const QString& fileName) {
  const TFileFormat* format = FormatWrittenFor(fileName);
  return format && format->CarriesProfile ? TColours::Own : TColours::Srgb;
}

QString SaveNameByExtension(const QString& fileName, const QString& defaultExt) {
  return FormatWrittenFor(fileName) ? fileName : ChangeFileExt(fileName, defaultExt);
}

void SavePictureByExtension(const TGraphic* graphic, const QString& fileName,
                            const QString& defaultExt, QString& savedName,
                            const QString& metadataFrom, const TWriteSettings& settings) {
  if (SaveNotifier()) SaveNotifier()(fileName);
  WritePictureByExtension(graphic, fileName, defaultExt, savedName, metadataFrom, settings);
}

void SaveNewPictureByExtension(const TGraphic* graphic, const std::function<QString()>& freeName,
                               const QString& defaultExt, QString& savedName,
                               const QString& metadataFrom, const TWriteSettings& settings) {
  savedName.clear();
  const auto announced = [&] {
    const QString fileName = freeName();
    if (SaveNotifier()) SaveNotifier()(fileName);
    return SaveNameByExtension(fileName, defaultExt);
  };
  savedName = WriteNewFile(
      announced(),
      [&](const QString& scratch) {
        // scratch needs an extension that has a writer, or the picture would land under a changed
        // name. The name reported here is dropped, since savedName comes from WriteNewFile.
        QString written;
        WritePictureByExtension(graphic, scratch, defaultExt, written, metadataFrom, settings);
      },
      [&](const QString&) { return announced(); });
}

void WritePictureByExtension(const TGraphic* graphic, const QString& fileName,
                             const QString& defaultExt, QString& savedName,
                             const QString& metadataFrom, const TWriteSettings& settings) {
  // savedName must not be the same string object as fileName, defaultExt or metadataFrom, which
  // this would empty before they are read.
  savedName.clear();
  const QString name = SaveNameByExtension(fileName, defaultExt);
  // Looked up on the final name, since defaultExt may itself have no writer.
  const TFileFormat* format = FormatWrittenFor(name);
  // Reporting a name that was never written would pass a failure off as success.
  if (!format)
    throw EInvalidOperation(
        QStringLiteral("Cannot save \"%1\": no picture format for its extension").arg(name));
  const bool keepsMetadata = format->Metadata == TMetadataUse::Kept && !metadataFrom.isEmpty() &&
                             MayHoldMetadata(metadataFrom);
  SaveInFormat(graphic, name, *format,
               keepsMetadata ? CopyableMetadata(metadataFrom) : TPictureMetadata{}, settings);
  savedName = name;
}
