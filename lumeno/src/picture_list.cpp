#include "picture_list.h"

#include "file_io.h"
#include "file_name.h"
#include "format_registry.h"
#include "types.h"

#include <QDir>

#include <algorithm>

const QString PictureExtensions = ReadExtensions();

bool HasPictureExtension(const QString& fileName) {
  // Built once, on the first call; each entry gets its dot back to compare equal to what
  // ExtractFileExt returns.
  static const QStringList extensions = [] {
    QStringList list;
    for (const QString& ext : PictureExtensions.split(QLatin1Char('.'), Qt::SkipEmptyParts))
      list << QLatin1Char('.') + ext;
    return list;
  }();
  const QString extension = ExtractFileExt(fileName);
  return !extension.isEmpty() && extensions.contains(extension, Qt::CaseInsensitive);
}

QString PictureOpenFilter() {
  // Both cases: a dialog's patterns may match case for case, a drop takes any.
  QStringList patterns;
  for (const QString& ext : PictureExtensions.split(QLatin1Char('.'), Qt::SkipEmptyParts))
    patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
  return QStringLiteral("Pictures|%1|All files|*").arg(patterns.join(QLatin1Char(';')));
}

namespace {

bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The run of digits that starts at from, without its leading zeros; from moves past it.
QStringView DigitsAt(QStringView text, qsizetype& from) {
  const qsizetype start = from;
  while (from < text.size() && IsAsciiDigit(text[from])) ++from;
  QStringView digits = text.sliced(start, from - start);
  while (digits.size() > 1 && digits.front() == QLatin1Char('0')) digits = digits.sliced(1);
  return digits;
}

// Below, at or above zero as first comes before, with or after second: runs of digits by
// their number, other characters one by one with case folded.
int NaturalCompare(QStringView first, QStringView second) {
  qsizetype i = 0, j = 0;
  while (i < first.size() && j < second.size()) {
    if (IsAsciiDigit(first[i]) && IsAsciiDigit(second[j])) {
      const QStringView a = DigitsAt(first, i), b = DigitsAt(second, j);
      if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
      if (const int order = a.compare(b); order != 0) return order;
      continue;
    }
    const char32_t a = QChar::toCaseFolded(first[i].unicode()),
                   b = QChar::toCaseFolded(second[j].unicode());
    if (a != b) return a < b ? -1 : 1;
    ++i;
    ++j;
  }
  return int(first.size() - i > 0) - int(second.size() - j > 0);
}

}  // namespace

void SortNaturally(QStringList& names) {
  // Names that are equal so keep one order: their characters'.
  std::sort(names.begin(), names.end(), [](const QString& first, const QString& second) {
    const int order = NaturalCompare(first, second);
    return order != 0 ? order < 0 : first < second;
  });
}

void AddFolderImages(const QString& folder, QStringList& list, QStringList* skipped) {
  QStringList entries = FolderEntries(folder);
  SortNaturally(entries);
  for (const QString& name : entries) {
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
  // Only the first name is tested for being a folder; a later folder is judged by its extension
  // like a file.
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
  // The old position may lie beyond the end of the new list.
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
      // First and Last answer even when the list is already there.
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
