/*
 * Reads whole files into memory and writes them through QSaveFile, turning failures to open, write
 * or commit into exceptions that name the file. SaveBytesToFile goes through SaveStreamToFile,
 * which hands the caller's function a TFileStream that gathers small writes into blocks.
 */
#include "file_io.h"

#include "types.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QByteArray ReadFileBytes(const QString& fileName) {
  QFile file(fileName);
  if (QFileInfo(fileName).isDir())
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". Is a directory").arg(fileName));
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  return file.readAll();
}

namespace {

[[noreturn]] void FailToCreate(const QString& fileName, const QString& reason) {
  throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason));
}

}  // namespace

// Few system calls for a large file, little memory for any.
constexpr qsizetype kStreamBlock = qsizetype(1) << 20;

// Keeps references to both arguments, so they must outlive the stream.
TFileStream::TFileStream(QSaveFile& file, const QString& fileName)
    : FFile(file), FFileName(fileName) {
  FBuffer.reserve(kStreamBlock);
}

void TFileStream::Write(const void* data, qsizetype size) {
  // Flushing first keeps the bytes in order: with 600 KiB waiting, a 500 KiB write sends the 600
  // out and then buffers the 500.
  if (FBuffer.size() + size > kStreamBlock) Flush();
  if (size >= kStreamBlock) {
    if (FFile.write(static_cast<const char*>(data), size) != size)
      FailToCreate(FFileName, FFile.errorString());
    return;
  }
  FBuffer.append(static_cast<const char*>(data), size);
}

void TFileStream::Flush() {
  if (FBuffer.isEmpty()) return;
  if (FFile.write(FBuffer) != FBuffer.size()) FailToCreate(FFileName, FFile.errorString());
  // Keeps the reserved capacity for the next block.
  FBuffer.resize(0);
}

void SaveStreamToFile(const QString& fileName, const std::function<void(TFileStream&)>& write) {
  if (QFileInfo(fileName).isDir()) FailToCreate(fileName, QStringLiteral("Is a directory"));
  QSaveFile file(fileName);
  // Unbuffered, since TFileStream already collects the blocks.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    FailToCreate(fileName, file.errorString());
  TFileStream stream(file, fileName);
  write(stream);
  // Sends out the last partial block, which commit would otherwise miss. If write throws, commit
  // is never reached and QSaveFile discards its temporary file.
  stream.Flush();
  if (!file.commit()) FailToCreate(fileName, file.errorString());
}

void SaveBytesToFile(const QString& fileName, const QByteArray& data) {
  SaveStreamToFile(fileName,
                   [&](TFileStream& stream) { stream.Write(data.constData(), data.size()); });
}
