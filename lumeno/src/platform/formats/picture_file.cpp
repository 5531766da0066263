#include "picture_file.h"

#include "file_head.h"
#include "file_io.h"
#include "format_registry.h"

#include <QBuffer>

#include <new>

namespace {

// The graphic read from the file by the reader of its content, else of its name; a reader's
// rejection names the file.
std::unique_ptr<TGraphic> ReadGraphic(TGraphicClass graphicClass, const QString& fileName,
                                      TColours colours) {
  const QByteArray data = ReadFileBytes(fileName);
  // Downloads often carry a name of another format than their content.
  const TGraphicClass reader = GraphicClassOfContent(data);
  if (!reader && !graphicClass)
    throw EInvalidGraphic(
        QStringLiteral("Cannot read picture file \"%1\": unknown picture file extension (.%2)")
            .arg(fileName, ExtractFileExt(fileName).mid(1)));  // any case; the error keeps it
  QBuffer stream;
  stream.setData(data);
  stream.open(QIODevice::ReadOnly);
  std::unique_ptr<TGraphic> graphic = (reader ? reader : graphicClass)->Create();
  graphic->SetColoursToLoad(colours);
  try {
    graphic->LoadFromStream(stream);
  } catch (const EInvalidGraphic& error) {
    throw EInvalidGraphic(
        QStringLiteral("Cannot read picture file \"%1\": %2").arg(fileName, error.Message()));
  }
  return graphic;
}

}  // namespace

std::unique_ptr<TGraphic> LoadGraphicFromFile(TGraphicClass graphicClass, const QString& fileName,
                                              TColours colours) {
  // The file's bytes, a reader's buffers and the picture may each be more than memory holds.
  try {
    return ReadGraphic(graphicClass, fileName, colours);
  } catch (const std::bad_alloc&) {
    throw EInvalidGraphic(
        QStringLiteral("Cannot read picture file \"%1\": not enough memory").arg(fileName));
  }
}

TGraphicClass GraphicClassToRead(TGraphicClass graphicClass, const QString& fileName) {
  const TGraphicClass reader = GraphicClassOfContent(FileHead(fileName, kSignatureLength));
  return reader ? reader : graphicClass;
}

QString ContentNote(const TGraphic& graphic, const QString& fileName) {
  if (graphic.ClassType() == GraphicClassForExtension(ExtractFileExt(fileName).mid(1))) return {};
  return QStringLiteral(" (read by its content: %1)").arg(FormatDescription(graphic.ClassType()));
}

void LoadPictureFromFile(TTNTPicture& picture, const QString& fileName, TColours colours) {
  picture.SetGraphic(LoadGraphicFromFile(GraphicClassForExtension(ExtractFileExt(fileName).mid(1)),
                                         fileName, colours));
}
