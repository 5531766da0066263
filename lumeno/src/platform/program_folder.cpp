/*
 * Works out the program's folder afresh on each call: the override if one is set, else the
 * executable's folder if writable, else a per-user configuration folder.
 */
#include "program_folder.h"

#include "types.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString& FolderOverride() {
  static QString folder;
  return folder;
}

QString WithSlash(QString folder) {
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

QString ConfigFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset, so the result never depends on the working folder.
  if (base.isEmpty() || QDir::isRelativePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return WithSlash(base) + QStringLiteral("lumeno/");
}

}  // namespace

QString ProgramFolder() {
  if (!FolderOverride().isEmpty()) return WithSlash(FolderOverride());
  const QString executableFolder = QCoreApplication::applicationDirPath();
  if (!executableFolder.isEmpty() && QFileInfo(executableFolder).isWritable())
    return WithSlash(executableFolder);
  return ConfigFolder();
}

QString ProgramFolderForWriting() {
  QString folder = ProgramFolder();
  // mkpath also succeeds when the folder already exists, so only a real failure throws.
  if (!QDir().mkpath(folder))
    throw EFCreateError(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
  return folder;
}

void SetProgramFolderOverride(const QString& folder) { FolderOverride() = folder; }
