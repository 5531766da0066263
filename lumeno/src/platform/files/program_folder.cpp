/*
 * Finds the program's folder afresh on each call: a set override wins, then the executable's
 * folder if it is marked portable, then the configuration folder. Only ProgramFolderForWriting
 * creates anything on disk.
 */
#include "program_folder.h"

#include "file_io.h"
#include "file_name.h"
#include "types.h"

#include <QDir>

#include <climits>

#include <unistd.h>

namespace {

QString& FolderOverride() {
  static QString folder;
  return folder;
}

QString WithSlash(QString folder) {
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

// Taken as bytes: Qt's own readers of these decode a name that is not UTF-8 lossily.
QString EnvironmentName(const char* variable) { return FileNameFromBytes(qgetenv(variable)); }

QString ConfigFolder() {
  QString base = EnvironmentName("XDG_CONFIG_HOME");
  // An unset, empty or relative value fails this test alike, so the result never depends on the
  // working folder through it.
  if (!base.startsWith(u'/')) {
    const QString home = EnvironmentName("HOME");
    base = (home.startsWith(u'/') ? home : QDir::homePath()) + QStringLiteral("/.config");
  }
  return WithSlash(base) + QStringLiteral("lumeno/");
}

QString ExecutableFolder() {
  QByteArray path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a full buffer counts as failure; the empty
  // result leads to the configuration folder.
  if (length <= 0 || length >= path.size()) return {};
  path.truncate(length);
  return FileNameFromBytes(path.left(path.lastIndexOf('/') + 1));
}

}  // namespace

QString ProgramFolder() {
  if (!FolderOverride().isEmpty()) return WithSlash(FolderOverride());
  return ProgramFolderFor(ExecutableFolder());
}

QString ProgramFolderFor(const QString& executableFolder) {
  // Without the empty test, a failed lookup would search for "portable" in the working folder.
  if (!executableFolder.isEmpty() && IsFile(executableFolder + QStringLiteral("portable")))
    return executableFolder;
  return ConfigFolder();
}

QString ProgramFolderForWriting() {
  QString folder = ProgramFolder();
  if (!MakeFolders(folder))
    throw EFCreateError(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
  return folder;
}

void SetProgramFolderOverride(const QString& folder) { FolderOverride() = folder; }
