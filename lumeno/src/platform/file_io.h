#pragma once
// Whole-file reading and atomic writing, with the toolbox's error texts.

#include <QByteArray>
#include <QString>

#include <functional>

class QSaveFile;

// Throws EFOpenError("Cannot open file "name". reason").
QByteArray ReadFileBytes(const QString& fileName);

// Writes the bytes to a temporary file beside the target and renames it over the
// target when complete, so a failed write leaves neither a partial file nor a damaged
// old one. Throws EFCreateError("Cannot create file "name". reason").
void SaveBytesToFile(const QString& fileName, const QByteArray& data);

// A file that SaveStreamToFile is writing: its bytes go out as they are produced, in
// large blocks.
class TFileStream {
 public:
  TFileStream(QSaveFile& file, const QString& fileName);
  // Throws EFCreateError when the bytes cannot be written.
  void Write(const void* data, qsizetype size);
  void Flush();

 private:
  QSaveFile& FFile;
  const QString& FFileName;
  QByteArray FBuffer;
};

// SaveBytesToFile for bytes made while they are written: write fills the file through the
// stream. The file appears under its name only once write returned; an exception from
// write leaves no file and the old one as it was.
void SaveStreamToFile(const QString& fileName, const std::function<void(TFileStream&)>& write);
