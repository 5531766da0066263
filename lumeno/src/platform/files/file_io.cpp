#include "file_io.h"

#include "file_name.h"
#include "types.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void FailToOpen(const QString& fileName, const QString& reason) {
  throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason));
}

[[noreturn]] void FailToCreate(const QString& fileName, const QString& reason) {
  throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason));
}

// A descriptor that closes itself.
class TDescriptor {
 public:
  explicit TDescriptor(int descriptor = -1) : FDescriptor(descriptor) {}
  ~TDescriptor() {
    if (FDescriptor >= 0) ::close(FDescriptor);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FDescriptor; }
  void Reset(int descriptor) {
    if (FDescriptor >= 0) ::close(FDescriptor);
    FDescriptor = descriptor;
  }
  // Closes now, so that the caller sees the error a close can report.
  int Close() {
    const int result = ::close(FDescriptor);
    FDescriptor = -1;
    return result;
  }

 private:
  int FDescriptor;
};

bool StatOf(const QString& name, struct stat& status) {
  return !name.isEmpty() && ::stat(FileNameBytes(name).constData(), &status) == 0;
}

// The folder part of a path in bytes, "." for a bare name.
QByteArray FolderBytes(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Where a chain of symbolic links ends; the path itself when it is none. A chain that
// does not end is left as it is: the write then fails on it.
QByteArray LinkTarget(QByteArray path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
    if (length <= 0 || length >= target.size()) return path;
    target.truncate(length);
    path = target.startsWith('/') ? target : FolderBytes(path) + '/' + target;
  }
  return path;
}

// Creates a new file beside path, named prefix + random letters + suffix, with the
// permissions mode (less the umask); returns its descriptor and sets name.
int CreateUnusedFile(const QByteArray& folder, const QByteArray& prefix, const QByteArray& suffix,
                     mode_t mode, QByteArray& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    QByteArray random;
    for (int i = 0; i < 8; ++i)
      random.append(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
    name = folder + '/' + prefix + random + suffix;
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
}

// The bytes out in full, whatever the system takes per call.
bool WriteAll(int descriptor, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size_t(size));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// A temporary file that is removed unless it was renamed.
class TTemporaryFile {
 public:
  TTemporaryFile(const QByteArray& target, const QString& fileName) {
    struct stat status {};
    // A replaced file keeps its permissions; a new one gets the usual ones.
    const bool replaces = ::stat(target.constData(), &status) == 0;
    const mode_t mode = replaces ? (status.st_mode & 07777) : 0666;
    const QByteArray leaf = target.mid(target.lastIndexOf('/') + 1);
    FFile.Reset(CreateUnusedFile(FolderBytes(target), leaf + '.', QByteArray(), mode, FName));
    if (FFile.Get() < 0) FailToCreate(fileName, SystemError(errno));
    if (replaces) ::fchmod(FFile.Get(), mode);
  }
  ~TTemporaryFile() {
    if (!FRenamed) ::unlink(FName.constData());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  int Descriptor() const { return FFile.Get(); }
  // Flushed to the disk, closed and renamed over target. Returns false with errno set.
  bool Commit(const QByteArray& target) {
    if (::fdatasync(FFile.Get()) != 0 || FFile.Close() != 0) return false;
    if (::rename(FName.constData(), target.constData()) != 0) return false;
    FRenamed = true;
    return true;
  }

 private:
  TDescriptor FFile;
  QByteArray FName;
  bool FRenamed = false;
};

// A file under a hidden name of its own beside the name it is meant to have, removed unless
// it was given a name.
class TScratchFile {
 public:
  explicit TScratchFile(const QString& fileName);
  ~TScratchFile();
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  const QString& Name() const { return FName; }
  // Gives the file the name fileName; false, and the file stays scratch, when something
  // has that name.
  bool TakeName(const QString& fileName);

 private:
  QString FName;
  bool FNamed = false;
};

TScratchFile::TScratchFile(const QString& fileName) {
  const QByteArray target = FileNameBytes(fileName);
  QByteArray name;
  const TDescriptor file(CreateUnusedFile(FolderBytes(target), QByteArrayLiteral(".lumeno-"),
                                          '-' + target.mid(target.lastIndexOf('/') + 1), 0666,
                                          name));
  if (file.Get() < 0) FailToCreate(fileName, SystemError(errno));
  FName = FileNameFromBytes(name);
}

TScratchFile::~TScratchFile() {
  if (!FNamed) ::unlink(FileNameBytes(FName).constData());
}

bool TScratchFile::TakeName(const QString& fileName) {
  const QByteArray from = FileNameBytes(FName), to = FileNameBytes(fileName);
  int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
  // A file system without the flag may still make hard links, which never replace either;
  // one without both (FAT through FUSE) gets a test and a rename, open for a moment only.
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    result = ::link(from.constData(), to.constData());
    if (result == 0) {
      ::unlink(from.constData());
    } else if (errno == EPERM || errno == EOPNOTSUPP) {
      struct stat status {};
      if (::lstat(to.constData(), &status) == 0) return false;
      result = ::rename(from.constData(), to.constData());
    }
  }
  if (result == 0) {
    FNamed = true;
    return true;
  }
  if (errno == EEXIST) return false;
  FailToCreate(fileName, SystemError(errno));
}

// The same kind of failure, told in other words.
[[noreturn]] void RethrowWithMessage(const Exception& error, const QString& message) {
  if (dynamic_cast<const EFCreateError*>(&error)) throw EFCreateError(message);
  if (dynamic_cast<const EFOpenError*>(&error)) throw EFOpenError(message);
  if (dynamic_cast<const EInvalidGraphic*>(&error)) throw EInvalidGraphic(message);
  if (dynamic_cast<const EInvalidOperation*>(&error)) throw EInvalidOperation(message);
  throw Exception(message);
}

}  // namespace

QByteArray ReadFileBytes(const QString& fileName) {
  const TDescriptor file(::open(FileNameBytes(fileName).constData(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) FailToOpen(fileName, SystemError(errno));
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) FailToOpen(fileName, SystemError(errno));
  if (S_ISDIR(status.st_mode)) FailToOpen(fileName, SystemError(EISDIR));
  // Read straight into the result. The size is a hint: a file that is not a regular one
  // tells none, and a file may grow meanwhile. One byte more lets the end show as a read of
  // nothing without growing the buffer.
  const qsizetype hint = S_ISREG(status.st_mode) ? qsizetype(status.st_size) : 0;
  QByteArray data;
  data.resize(std::max<qsizetype>(hint + 1, 65536));
  qsizetype filled = 0;
  for (;;) {
    if (filled == data.size()) data.resize(data.size() * 2);
    const ssize_t got = ::read(file.Get(), data.data() + filled, size_t(data.size() - filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailToOpen(fileName, SystemError(errno));
    if (got == 0) break;
    filled += got;
  }
  data.truncate(filled);
  return data;
}

// Few system calls for a large file, little memory for any.
constexpr qsizetype kStreamBlock = qsizetype(1) << 20;

TFileStream::TFileStream(int file, const QString& fileName) : FFile(file), FFileName(fileName) {
  FBuffer.reserve(kStreamBlock);
}

void TFileStream::Write(const void* data, qsizetype size) {
  if (FBuffer.size() + size > kStreamBlock) Flush();
  if (size >= kStreamBlock) {
    if (!WriteAll(FFile, static_cast<const char*>(data), size))
      FailToCreate(FFileName, SystemError(errno));
    return;
  }
  FBuffer.append(static_cast<const char*>(data), size);
}

void TFileStream::Flush() {
  if (FBuffer.isEmpty()) return;
  if (!WriteAll(FFile, FBuffer.constData(), FBuffer.size()))
    FailToCreate(FFileName, SystemError(errno));
  FBuffer.resize(0);
}

void SaveStreamToFile(const QString& fileName, const std::function<void(TFileStream&)>& write) {
  const QByteArray target = LinkTarget(FileNameBytes(fileName));
  struct stat status {};
  if (::stat(target.constData(), &status) == 0 && S_ISDIR(status.st_mode))
    FailToCreate(fileName, SystemError(EISDIR));
  TTemporaryFile file(target, fileName);
  TFileStream stream(file.Descriptor(), fileName);
  write(stream);
  stream.Flush();
  if (!file.Commit(target)) FailToCreate(fileName, SystemError(errno));
}

void SaveBytesToFile(const QString& fileName, const QByteArray& data) {
  SaveStreamToFile(fileName,
                   [&](TFileStream& stream) { stream.Write(data.constData(), data.size()); });
}

void SaveBytesToFile(const QString& fileName, const TBytePieces& data) {
  SaveStreamToFile(fileName, [&](TFileStream& stream) {
    data.ForEach([&](const char* bytes, qsizetype size) { stream.Write(bytes, size); });
  });
}

void TBytePieces::Append(const QByteArray& bytes, qsizetype from, qsizetype size) {
  if (size <= 0) return;
  if (!FPieces.empty()) {
    TPiece& last = FPieces.back();
    if (last.Bytes.constData() == bytes.constData() && last.From + last.Size == from) {
      last.Size += size;
      return;
    }
  }
  FPieces.push_back({bytes, from, size});
}

qsizetype TBytePieces::Size() const {
  qsizetype size = 0;
  for (const TPiece& piece : FPieces) size += piece.Size;
  return size;
}

QByteArray TBytePieces::Joined() const {
  QByteArray joined;
  joined.reserve(Size());
  ForEach([&](const char* data, qsizetype size) { joined.append(data, size); });
  return joined;
}

void TBytePieces::ForEach(const std::function<void(const char*, qsizetype)>& take) const {
  for (const TPiece& piece : FPieces) take(piece.Bytes.constData() + piece.From, piece.Size);
}

QString WriteNewFile(const QString& fileName, const std::function<void(const QString&)>& write,
                     const std::function<QString(const QString& taken)>& nextName) {
  TScratchFile scratch(fileName);
  try {
    write(scratch.Name());
  } catch (const Exception& error) {
    // The writer names the file it was given; the user knows the name it is meant to have.
    RethrowWithMessage(error, QString(error.Message()).replace(scratch.Name(), fileName));
  }
  QString name = fileName;
  while (!scratch.TakeName(name)) {
    const QString next = nextName(name);
    if (next == name) FailToCreate(name, QStringLiteral("It exists"));
    name = next;
  }
  return name;
}

bool IsFile(const QString& name) {
  struct stat status {};
  return StatOf(name, status) && !S_ISDIR(status.st_mode);
}

bool IsFolder(const QString& name) {
  struct stat status {};
  return StatOf(name, status) && S_ISDIR(status.st_mode);
}

QDateTime FileModified(const QString& name) {
  struct stat status {};
  if (!StatOf(name, status)) return {};
  return QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec);
}

QStringList FolderEntries(const QString& folder) {
  QStringList names;
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(FileNameBytes(folder).constData()),
                                                    ::closedir);
  if (!entries) return names;
  while (const dirent* entry = ::readdir(entries.get())) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names << FileNameFromBytes(name);
  }
  return names;
}

bool MakeFolders(const QString& folder) {
  const QByteArray path = FileNameBytes(folder);
  for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
    ::mkdir(path.left(slash).constData(), 0777);
  ::mkdir(path.constData(), 0777);
  return IsFolder(folder);
}

QString CurrentFolder() {
  const std::unique_ptr<char, void (*)(void*)> folder(::getcwd(nullptr, 0), std::free);
  return folder ? FileNameFromBytes(QByteArray(folder.get())) : QString();
}
