#include "file_rewrite.h"

#include "deferred_termination.h"
#include "errors.h"
#include "file_attributes.h"
#include "file_system.h"
#include "file_writer.h"
#include "recovery_copies.h"
#include "temporary_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// The part of the original's name that a recovery copy keeps, so that its own name still fits.
constexpr std::size_t kRecoveryNameBytes = 200;

[[noreturn]] void FailWrite(const std::string& shownName, int error, const std::string& more = {}) {
  throw Exception("Cannot write file \"" + shownName + "\". " + SystemErrorText(error) + more);
}

// A file that another program put under the name since it was read is not written.
[[noreturn]] void FailReplaced(const std::string& shownName) {
  throw Exception("Cannot write file \"" + shownName +
                  "\". Another program replaced it while it was being saved; nothing was written. "
                  "Open it again to save its comment.");
}

// Writing past the file-size limit fails at the limit (the signal it raises is ignored, see
// main), so a content that would pass it is refused before the first byte.
void CheckSizeLimit(const std::string& shownName, off_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      static_cast<rlim_t>(size) <= limit.rlim_cur) {
    return;
  }
  throw Exception("Cannot write file \"" + shownName + "\". It takes " + std::to_string(size) +
                  " bytes, more than the file-size limit of this process (ulimit -f) allows: " +
                  std::to_string(limit.rlim_cur) + " bytes. Nothing was changed.");
}

int WriteContent(FileWriter& writer, const NewContent& content, int old) {
  for (const NewContent::Piece& piece : content.pieces()) {
    const int error = piece.bytes.empty() ? writer.copyFrom(old, piece.offset, piece.length)
                                          : writer.write(piece.bytes.data(), piece.bytes.size());
    if (error != 0) return error;
  }
  return 0;
}

int StampModificationTime(int fd, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return ::futimens(fd, times) == 0 ? 0 : errno;
}

int StampModificationTime(int fd, const std::optional<timespec>& time) {
  return time ? StampModificationTime(fd, *time) : 0;
}

void SyncFolder(int folder) {
  const UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing) ::fsync(listing.get());
}

// Writes a new file beside the old one and renames it over it. False, with nothing changed, when
// the new file could not be the old one in everything but its content: the rewrite then goes in
// place.
bool Replace(const RewriteTarget& target, const NewContent& content,
             const std::optional<timespec>& time) {
  const int folder = target.location.folder.get();
  RemoveStaleTemporaries(folder);
  if (target.oldInfo.st_nlink != 1) return false;
  CheckSizeLimit(target.shownName, content.size());
  TemporaryFile file;
  if (const int error = file.create(folder, S_IRUSR | S_IWUSR)) {
    if (error == EACCES || error == EPERM || error == EROFS) return false;
    FailWrite(target.shownName, error);
  }
  if (!CarryOwnerAndAttributes(target.old, target.oldInfo, file.fd())) return false;
  FileWriter writer(file.fd());
  if (const int error = WriteContent(writer, content, target.old)) {
    FailWrite(target.shownName, error);
  }
  if (!CarryMode(file.fd(), target.mode)) return false;
  if (const int error = StampModificationTime(file.fd(), time)) FailWrite(target.shownName, error);
  if (::fsync(file.fd()) != 0) FailWrite(target.shownName, errno);
  // The content is on disk before the rename; the folder is not flushed after it, as that costs
  // a save more than the content's own flush. The rename reaches the disk with the file system's
  // next commit (ext4: within five seconds); a power loss before then leaves the old file, whole.
  if (const int error = file.replace(target.location.name)) FailWrite(target.shownName, error);
  return true;
}

// The old content, copied to the recovery folder with the old date and flushed before the file
// is overwritten, recording where it came from; removed again unless kept.
class RecoveryCopy {
 public:
  explicit RecoveryCopy(const RewriteTarget& target) : target_(target) {
    const std::string folder = RecoveryFolder();
    std::error_code made;
    // Once more when it fails: another run may have been making the same folders at once.
    if (!std::filesystem::create_directories(folder, made) && made) {
      std::filesystem::create_directories(folder, made);
    }
    if (made) fail(made.value());
    ::chmod(folder.c_str(), S_IRWXU);
    if (const int error = OpenFolder(folder, location_.folder)) fail(error);
    // Nameless until complete, so that the folder never holds a part of a copy.
    if (const int error = copy_.create(location_.folder.get(), S_IRUSR | S_IWUSR)) fail(error);
    FileWriter writer(copy_.fd());
    if (const int error = writer.copyFrom(target.old, 0, target.oldInfo.st_size)) fail(error);
    // The old date too, so that a copy put back by hand gives the file its date back.
    if (const int error = StampModificationTime(copy_.fd(), target.oldInfo.st_mtim)) fail(error);
    const CopiedFile original = CopiedFileAt(target.location, target.oldInfo);
    const bool recorded = RecordCopiedFile(copy_.fd(), original) == 0;
    if (::fsync(copy_.fd()) != 0) fail(errno);
    if (const int error = copy_.linkAsUnique(
            target.location.name.substr(0, kRecoveryNameBytes) + '.', location_.name)) {
      fail(error);
    }
    // A copy named before its sidecar is written lies beside a file that nothing has touched yet.
    if (!recorded) {
      if (const int error =
              WriteCopiedFileSidecar(location_.folder.get(), location_.name, original)) {
        ::unlinkat(location_.folder.get(), location_.name.c_str(), 0);
        fail(error);
      }
      sidecar_ = true;
    }
    SyncFolder(location_.folder.get());
  }
  ~RecoveryCopy() {
    if (location_.name.empty() || kept_) return;
    ::unlinkat(location_.folder.get(), location_.name.c_str(), 0);
    if (sidecar_) ::unlinkat(location_.folder.get(), SidecarName(location_.name).c_str(), 0);
  }
  RecoveryCopy(const RecoveryCopy&) = delete;
  RecoveryCopy& operator=(const RecoveryCopy&) = delete;

  int fd() const { return copy_.fd(); }

  // Writes the old content (and date) back over the file. Returns whether that worked; the copy
  // is kept when it did not.
  bool putBack(int file) {
    FileWriter writer(file);
    kept_ = writer.copyFrom(copy_.fd(), 0, target_.oldInfo.st_size) != 0 ||
            ::ftruncate(file, target_.oldInfo.st_size) != 0 ||
            StampModificationTime(file, target_.oldInfo.st_mtim) != 0 || ::fsync(file) != 0;
    return !kept_;
  }
  std::string path() const { return FilePath(RecoveryFolder() + '/' + location_.name).text(); }

 private:
  [[noreturn]] void fail(int error) {
    throw Exception("Cannot write file \"" + target_.shownName +
                    "\" in place: no copy of its old content can be kept in \"" +
                    FilePath(RecoveryFolder()).text() + "\" meanwhile. " + SystemErrorText(error));
  }

  const RewriteTarget& target_;
  FileLocation location_;  // the copy's name is empty until it is complete
  TemporaryFile copy_;
  bool sidecar_ = false;  // the record is a file beside the copy
  bool kept_ = false;
};

// Reserves the new length's blocks without changing the file, so that a full disk shows before
// the first byte is overwritten. Where the file system cannot reserve, the recovery copy is the
// guard.
int Reserve(int fd, off_t size) {
  if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  // posix_fallocate's own emulation writes only zero bytes where there are none yet.
  const int error = ::posix_fallocate(fd, 0, size);
  return error == EOPNOTSUPP || error == EINVAL ? 0 : error;
}

void RewriteInPlace(const RewriteTarget& target, const NewContent& content,
                    const std::optional<timespec>& time) {
  const std::string& name = target.shownName;
  const UniqueFd file(::openat(target.location.folder.get(), target.location.name.c_str(),
                               O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) throw CannotCreateFile(name, SystemErrorText(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) FailWrite(name, errno);
  // Another program put a different file under the name since it was read.
  if (info.st_ino != target.oldInfo.st_ino || info.st_dev != target.oldInfo.st_dev) {
    FailReplaced(name);
  }
  CheckSizeLimit(name, std::max(content.size(), target.oldInfo.st_size));
  RecoveryCopy recovery(target);
  if (const int error = Reserve(file.get(), content.size())) FailWrite(name, error);
  FileWriter writer(file.get());
  int error = WriteContent(writer, content, recovery.fd());
  if (error == 0 && ::ftruncate(file.get(), content.size()) != 0) error = errno;
  if (error == 0) error = StampModificationTime(file.get(), time);
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  if (error == 0) return;
  if (recovery.putBack(file.get())) FailWrite(name, error);
  FailWrite(name, error,
            " Its old content could not be put back; it is kept in \"" + recovery.path() + "\".");
}

}  // namespace

void NewContent::append(std::string bytes) {
  if (bytes.empty()) return;
  size_ += static_cast<off_t>(bytes.size());
  pieces_.push_back({std::move(bytes), 0, 0});
}

void NewContent::appendOld(off_t offset, off_t length) {
  if (length <= 0) return;
  pieces_.push_back({{}, offset, length});
  size_ += length;
}

void RewriteFile(const RewriteTarget& target, const NewContent& content,
                 const std::optional<timespec>& modificationTime) {
  const DeferredTermination deferred;
  if (!Replace(target, content, modificationTime))
    RewriteInPlace(target, content, modificationTime);
}
