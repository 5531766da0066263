#include "picture_list.h"

#include "file_io.h"
#include "file_name.h"
#include "format_registry.h"
#include "types.h"

#include <QDir>

const QString PictureExtensions = ReadExtensions();

bool HasPictureExtension(const QString& fileName) {
  static const QStringList extensions = [] {
    QStringList list;
    for (const QString& ext : PictureExtensions.split(QLatin1Char('.'), Qt::SkipEmptyParts))
      list << QLatin1Char('.') + ext;
    return list;
  }();
  const QString extension = ExtractFileExt(fileName);
  return !extension.isEmpty() && extensions.contains(extension, Qt::CaseInsensitive);
}

void AddFolderImages(const QString& folder, QStringList& list, QStringList* skipped) {
  for (const QString& name : FolderEntries(folder)) {
    if (name.startsWith(QLatin1Char('.')) || !HasPictureExtension(name)) continue;
    const QString path = PathInFolder(folder, name);
    if (!IsSpecialFile(path))
      list << path;
    else if (skipped)
      *skipped << path;
  }
}

QStringList PicturesNamedBy(const QStringList& names) {
  QStringList pictures;
  if (names.isEmpty()) return pictures;
  if (IsFolder(names.constFirst())) {
    AddFolderImages(names.constFirst(), pictures);
  } else {
    for (const QString& name : names)
      if (HasPictureExtension(name)) pictures << name;
  }
  return pictures;
}

void TPictureList::Clear() {
  Files.clear();
  Index = 0;
}

void TPictureList::Take(const QStringList& names) {
  Files = PicturesNamedBy(names);
  Index = 0;
}

std::optional<int> TPictureList::IndexAfter(TBrowseStep step) const {
  const int count = int(Files.size());
  if (count < 2) return std::nullopt;
  switch (step) {
    case TBrowseStep::Next:
      if (Index >= count - 1) return std::nullopt;
      return Index + 1;
    case TBrowseStep::Previous:
      if (Index <= 0) return std::nullopt;
      return Index - 1;
    case TBrowseStep::First:
      return 0;
    case TBrowseStep::Last:
      return count - 1;
  }
  return std::nullopt;
}

QStringList StartUpNames(const QStringList& names, const QString& folder) {
  QStringList paths;
  for (const QString& name : names) {
    // Joined by hand: QDir would take the name through Qt's lossy file name encoding.
    const QString path = name.startsWith(QLatin1Char('/')) ? name : PathInFolder(folder, name);
    paths << QDir::cleanPath(path);
  }
  return paths;
}
