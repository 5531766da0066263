#include "file_io.h"

#include "file_name.h"
#include "types.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Every scratch file is named ".lumeno-", eight random letters and digits, and a suffix: a short
// name of its own, so that one beside a name of 255 bytes still fits. It is locked (flock) as
// long as it lives, so that one left by a killed run is told from one in use.
constexpr char kScratchPrefix[] = ".lumeno-";
constexpr int kScratchRandom = 8;
constexpr char kScratchLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// Whether the name still leads to the open file.
bool NamesFile(const QByteArray& name, int descriptor) {
  struct stat opened {
  }, named{};
  return ::fstat(descriptor, &opened) == 0 && ::lstat(name.constData(), &named) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Creates a new locked scratch file in the folder with the suffix (cut to fit a name), with the
// permissions mode (less the umask); returns its descriptor and sets name.
int CreateScratchFile(const QByteArray& folder, QByteArray suffix, mode_t mode, QByteArray& name) {
  suffix = suffix.right(NAME_MAX - int(sizeof kScratchPrefix - 1) - kScratchRandom);
  for (;;) {
    QByteArray random;
    for (int i = 0; i < kScratchRandom; ++i)
      random.append(
          kScratchLetters[QRandomGenerator::global()->bounded(int(sizeof kScratchLetters - 1))]);
    name = folder + '/' + kScratchPrefix + random + suffix;
    const int descriptor =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (descriptor >= 0) {
      ::flock(descriptor, LOCK_EX);
      // Another run that starts removes the unlocked scratch files, and may have taken this
      // one before it was locked: then it is made anew.
      if (NamesFile(name, descriptor)) return descriptor;
      ::close(descriptor);
      continue;
    }
    if (errno != EEXIST) return descriptor;
  }
}

// Whether the name in a folder is one that CreateScratchFile gives (or gave, in the form
// ".lumeno-XXXXXXXX-name", before its names were short).
bool IsScratchName(const QByteArray& name) {
  const qsizetype prefix = qsizetype(sizeof kScratchPrefix - 1);
  if (!name.startsWith(kScratchPrefix) || name.size() < prefix + kScratchRandom) return false;
  for (qsizetype i = prefix; i < prefix + kScratchRandom; ++i)
    if (!std::strchr(kScratchLetters, name[i])) return false;
  return name.size() == prefix + kScratchRandom || name[prefix + kScratchRandom] == '.' ||
         name[prefix + kScratchRandom] == '-';
}

// The scratch files of this process that a writer may fill in place (WriteNewFile's): their
// inode, and so their lock, must stay.
std::mutex OwnScratchLock;
std::set<QByteArray> OwnScratchNames;

bool IsOwnScratchFile(const QByteArray& name) {
  const std::lock_guard guard(OwnScratchLock);
  return OwnScratchNames.count(name) != 0;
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
    FFile.Reset(CreateScratchFile(FolderBytes(target), QByteArrayLiteral(".tmp"), mode, FName));
    if (FFile.Get() < 0) FailToCreate(fileName, SystemError(errno));
    if (replaces) ::fchmod(FFile.Get(), mode);
  }
  ~TTemporaryFile() {
    if (!FRenamed) ::unlink(FName.constData());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  int Descriptor() const { return FFile.Get(); }
  // Flushed to the disk, renamed over target and closed (locked until it has its name).
  // Returns false with errno set.
  bool Commit(const QByteArray& target) {
    if (::fdatasync(FFile.Get()) != 0) return false;
    if (::rename(FName.constData(), target.constData()) != 0) return false;
    FRenamed = true;
    return FFile.Close() == 0;
  }

 private:
  TDescriptor FFile;
  QByteArray FName;
  bool FRenamed = false;
};

// A file under a hidden name of its own beside the name it is meant to have, removed unless
// it was given a name. Its writer fills it in place, so it stays locked throughout.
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
  // Gives the file the name fileName in place of whatever has it.
  void ReplaceName(const QString& fileName);

 private:
  void Named();

  TDescriptor FFile;
  QString FName;
  bool FNamed = false;
};

TScratchFile::TScratchFile(const QString& fileName) {
  const QByteArray target = FileNameBytes(fileName);
  const QByteArray leaf = target.mid(target.lastIndexOf('/') + 1);
  // It ends in fileName's extension, which chooses the format its writer writes.
  const qsizetype dot = leaf.lastIndexOf('.');
  QByteArray name;
  FFile.Reset(
      CreateScratchFile(FolderBytes(target), dot > 0 ? leaf.mid(dot) : QByteArray(), 0666, name));
  if (FFile.Get() < 0) FailToCreate(fileName, SystemError(errno));
  FName = FileNameFromBytes(name);
  const std::lock_guard guard(OwnScratchLock);
  OwnScratchNames.insert(name);
}

TScratchFile::~TScratchFile() {
  const QByteArray name = FileNameBytes(FName);
  if (!FNamed) ::unlink(name.constData());
  const std::lock_guard guard(OwnScratchLock);
  OwnScratchNames.erase(name);
}

void TScratchFile::Named() {
  FNamed = true;
  const std::lock_guard guard(OwnScratchLock);
  OwnScratchNames.erase(FileNameBytes(FName));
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
    Named();
    return true;
  }
  if (errno == EEXIST) return false;
  FailToCreate(fileName, SystemError(errno));
}

void TScratchFile::ReplaceName(const QString& fileName) {
  // rename() replaces a symbolic link itself, never the file it leads to.
  if (::rename(FileNameBytes(FName).constData(), FileNameBytes(fileName).constData()) != 0)
    FailToCreate(fileName, SystemError(errno));
  Named();
}

}  // namespace

void RethrowWithMessage(const Exception& error, const QString& message) {
  if (dynamic_cast<const EFCreateError*>(&error)) throw EFCreateError(message);
  if (dynamic_cast<const EFOpenError*>(&error)) throw EFOpenError(message);
  if (dynamic_cast<const EInvalidGraphic*>(&error)) throw EInvalidGraphic(message);
  if (dynamic_cast<const EInvalidOperation*>(&error)) throw EInvalidOperation(message);
  throw Exception(message);
}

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

namespace {

// Writes straight into a scratch file of WriteNewFile's, which no other name shows yet.
void FillOwnScratchFile(const QByteArray& name, const QString& fileName,
                        const std::function<void(TFileStream&)>& write) {
  TDescriptor file(::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (file.Get() < 0) FailToCreate(fileName, SystemError(errno));
  TFileStream stream(file.Get(), fileName);
  write(stream);
  stream.Flush();
  if (::fdatasync(file.Get()) != 0 || file.Close() != 0) FailToCreate(fileName, SystemError(errno));
}

}  // namespace

void SaveStreamToFile(const QString& fileName, const std::function<void(TFileStream&)>& write) {
  if (IsOwnScratchFile(FileNameBytes(fileName)))
    return FillOwnScratchFile(FileNameBytes(fileName), fileName, write);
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

namespace {

// write(the scratch file's name); a failure names fileName, which the user knows, instead.
void WriteScratch(const TScratchFile& scratch, const QString& fileName,
                  const std::function<void(const QString&)>& write) {
  try {
    write(scratch.Name());
  } catch (const Exception& error) {
    RethrowWithMessage(error, QString(error.Message()).replace(scratch.Name(), fileName));
  }
}

}  // namespace

QString WriteNewFile(const QString& fileName, const std::function<void(const QString&)>& write,
                     const std::function<QString(const QString& taken)>& nextName) {
  TScratchFile scratch(fileName);
  WriteScratch(scratch, fileName, write);
  QString name = fileName;
  while (!scratch.TakeName(name)) {
    const QString next = nextName(name);
    if (next == name) FailToCreate(name, QStringLiteral("It exists"));
    name = next;
  }
  return name;
}

void ReplaceFile(const QString& fileName, const std::function<void(const QString&)>& write) {
  struct stat status {};
  const bool replaces = ::lstat(FileNameBytes(fileName).constData(), &status) == 0;
  if (replaces && S_ISDIR(status.st_mode)) FailToCreate(fileName, SystemError(EISDIR));
  TScratchFile scratch(fileName);
  WriteScratch(scratch, fileName, write);
  // A replaced file's permissions stay.
  if (replaces && S_ISREG(status.st_mode))
    ::chmod(FileNameBytes(scratch.Name()).constData(), status.st_mode & 07777);
  scratch.ReplaceName(fileName);
}

QStringList RemoveStaleScratchFiles(const QString& folder) {
  QStringList removed;
  const QByteArray path = FileNameBytes(folder);
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(path.constData()), ::closedir);
  if (!entries) return removed;
  const int listing = ::dirfd(entries.get());
  while (const dirent* entry = ::readdir(entries.get())) {
    const QByteArray name(entry->d_name);
    if (!IsScratchName(name)) continue;
    const TDescriptor file(
        ::openat(listing, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {
    }, named{};
    // Unlocked means that the run which made it ended without removing it; the name must
    // still be the file that was tested.
    if (file.Get() < 0 || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstatat(listing, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
      continue;
    if (::unlinkat(listing, name.constData(), 0) == 0) removed << FileNameFromBytes(name);
  }
  return removed;
}

std::optional<TFileId> FileIdOf(const QString& name, bool followLinks) {
  struct stat status {};
  const QByteArray bytes = FileNameBytes(name);
  if (name.isEmpty() ||
      (followLinks ? ::stat(bytes.constData(), &status) : ::lstat(bytes.constData(), &status)) != 0)
    return std::nullopt;
  return TFileId{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

bool Exists(const QString& name) { return FileIdOf(name, false).has_value(); }

bool IsSpecialFile(const QString& name) {
  struct stat status {};
  return StatOf(name, status) && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

TReadOnceFiles::TReadOnceFiles() = default;
TReadOnceFiles::~TReadOnceFiles() = default;

QString TReadOnceFiles::Readable(const QString& name) {
  if (!IsSpecialFile(name)) return name;
  if (const auto copy = FCopies.find(name); copy != FCopies.end()) return copy.value();
  if (!FFolder) {
    FFolder = std::make_unique<QTemporaryDir>();
    if (!FFolder->isValid())
      FailToOpen(name, QStringLiteral("No private folder to keep its bytes in"));
  }
  // Its own folder keeps its name, whose extension may choose its reader.
  const QString folder = FFolder->filePath(QString::number(FCopies.size()));
  if (!MakeFolders(folder)) FailToOpen(name, SystemError(errno));
  QString copy = PathInFolder(folder, FileNameOfPath(name));
  SaveBytesToFile(copy, ReadFileBytes(name));
  FCopies.insert(name, copy);
  return copy;
}

QString TReadOnceFiles::Named(QString text) const {
  for (auto copy = FCopies.begin(); copy != FCopies.end(); ++copy)
    text.replace(copy.value(), copy.key());
  return text;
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
