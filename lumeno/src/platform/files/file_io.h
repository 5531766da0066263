#pragma once
// Files by name: whole-file reading, atomic writing, and what a name stands for. Names go
// to the system as their own bytes (file_name.h), so a name that is not UTF-8 reaches the
// file it names.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Exception;
class QTemporaryDir;

// Throws EFOpenError("Cannot open file "name". reason").
QByteArray ReadFileBytes(const QString& fileName);

// Throws the same kind of failure as error, told in other words.
[[noreturn]] void RethrowWithMessage(const Exception& error, const QString& message);

// Bytes made of pieces one after the other, each a span of an array it shares, so that the
// bytes of a large array can be passed on without a copy of them.
class TBytePieces {
 public:
  TBytePieces() = default;
  explicit TBytePieces(const QByteArray& bytes) { Append(bytes); }
  // The bytes [from, from + size) of bytes; a span that goes on where the last one ended in
  // the same array lengthens it.
  void Append(const QByteArray& bytes, qsizetype from, qsizetype size);
  void Append(const QByteArray& bytes) { Append(bytes, 0, bytes.size()); }
  qsizetype Size() const;
  // The bytes in one array.
  QByteArray Joined() const;
  // Hands each piece to take(data, size), in order.
  void ForEach(const std::function<void(const char* data, qsizetype size)>& take) const;

 private:
  struct TPiece {
    QByteArray Bytes;
    qsizetype From = 0, Size = 0;
  };
  std::vector<TPiece> FPieces;
};

// Writes the bytes to a temporary file beside the target, flushes them to the disk and
// renames the file over the target when complete, so a failed write leaves neither a
// partial file nor a damaged old one. A target that is a symbolic link is written where
// the link points; a replaced file's permissions stay. Throws EFCreateError("Cannot create
// file "name". reason").
void SaveBytesToFile(const QString& fileName, const QByteArray& data);
// The same for bytes in pieces, written as they lie.
void SaveBytesToFile(const QString& fileName, const TBytePieces& data);

// A file that SaveStreamToFile is writing: its bytes go out as they are produced, in
// large blocks.
class TFileStream {
 public:
  TFileStream(int file, const QString& fileName);
  // Throws EFCreateError when the bytes cannot be written.
  void Write(const void* data, qsizetype size);
  void Flush();

 private:
  int FFile;
  const QString& FFileName;
  QByteArray FBuffer;
};

// SaveBytesToFile for bytes made while they are written: write fills the file through the
// stream. The file appears under its name only once write returned; an exception from
// write leaves no file and the old one as it was.
void SaveStreamToFile(const QString& fileName, const std::function<void(TFileStream&)>& write);

// Makes a new file that never replaces one, not even one that appeared while it was
// written: write writes it (atomically, as SaveStreamToFile does) under a hidden scratch
// name beside fileName that ends in fileName's own name, so its extension still names
// the format; the file then takes fileName only if nothing has that name. When something
// has, nextName(the name taken) gives the name to try instead, and giving the same one
// again ends it with EFCreateError("... It exists"). Returns the name the file took. A
// failure leaves no file; write's EFCreateError names fileName, not the scratch name.
QString WriteNewFile(const QString& fileName, const std::function<void(const QString&)>& write,
                     const std::function<QString(const QString& taken)>& nextName);

// Puts a file that write writes (under a scratch name, as WriteNewFile) in the place of
// fileName in one step, whatever has that name: a symbolic link there is replaced itself,
// never the file it leads to, and a replaced file's permissions stay. A folder is not
// replaced (EFCreateError). A failure leaves no file and the old one as it was.
void ReplaceFile(const QString& fileName, const std::function<void(const QString&)>& write);

// Removes the scratch files in the folder that no live run holds (each is locked while in
// use): those a killed run left. Returns their names.
QStringList RemoveStaleScratchFiles(const QString& folder);

// A file's identity: its device and inode.
struct TFileId {
  std::uint64_t Device = 0, Inode = 0;
  auto operator<=>(const TFileId&) const = default;
};
// What the name stands for: with followLinks the file a link leads to, else the name's own
// entry (a link itself); nothing when it stands for nothing.
std::optional<TFileId> FileIdOf(const QString& name, bool followLinks);

// True when something has the name, a dangling symbolic link too.
bool Exists(const QString& name);
// True when the name stands for a file that is neither a regular file nor a folder (links
// followed): a FIFO, a device, a socket.
bool IsSpecialFile(const QString& name);

// Files that give their bytes only once (a FIFO, a terminal): each is read once, the first
// time it is asked for, into a file of a private folder that every later reading takes
// instead, so that a run which reads a file several times (its kind, its picture, its
// metadata) reads such a file once.
class TReadOnceFiles {
 public:
  TReadOnceFiles();
  ~TReadOnceFiles();
  TReadOnceFiles(const TReadOnceFiles&) = delete;
  TReadOnceFiles& operator=(const TReadOnceFiles&) = delete;

  // The name to read the file by: the name itself for a regular file, a folder or a name
  // that stands for nothing, else its copy. Throws EFOpenError when it cannot be read.
  QString Readable(const QString& name);
  // The text with each copy's name replaced by the name of the file it stands for.
  QString Named(QString text) const;

 private:
  std::unique_ptr<QTemporaryDir> FFolder;
  QHash<QString, QString> FCopies;
};

// True when the name stands for a file that is no folder (links followed).
bool IsFile(const QString& name);
// True when the name stands for a folder (links followed).
bool IsFolder(const QString& name);
// When the file was last changed (links followed), local time; invalid when it cannot be told.
QDateTime FileModified(const QString& name);
// The names in the folder, "." and ".." left out, in the order the system lists them;
// empty when it cannot be read.
QStringList FolderEntries(const QString& folder);
// Makes the folder and the missing folders above it; true when it exists afterwards.
bool MakeFolders(const QString& folder);
// The working folder; empty when it cannot be told.
QString CurrentFolder();
