#pragma once
// The list of pictures the main window browses: built from dropped names (a folder's
// picture files, or the picture files among the names) and walked by position. It needs
// no window, so a batch run walks the same list.

#include <QString>
#include <QStringList>

#include <optional>

// The extensions that a dropped or scanned name must carry to be listed: those read by name.
extern const QString PictureExtensions;
// Whether the name's extension is one of PictureExtensions, in any case.
bool HasPictureExtension(const QString& fileName);
// The "|" filter of a dialog that opens pictures as a drop: the names a drop takes, and
// every file.
QString PictureOpenFilter();
// Sorts names in natural order, as people read them: case aside, digits by their number
// (img2 before img10).
void SortNaturally(QStringList& names);
// Appends the folder's picture files to list in natural order, leaving out names that begin
// with "." (the hidden ones here); sub-folders are not entered. Errors end it quietly.
// A picture's name that stands for a FIFO, a device or a socket is not opened, which
// could wait for ever, but added to skipped.
void AddFolderImages(const QString& folder, QStringList& list, QStringList* skipped = nullptr);
// The pictures that dropped names stand for: the picture files of the first name when
// it is a folder (the others are then ignored), else the names with a picture extension,
// in their order.
QStringList PicturesNamedBy(const QStringList& names);
// The names that a start-up command line drops ("lumeno %F") as absolute paths against
// folder.
QStringList StartUpNames(const QStringList& names, const QString& folder);

// The moves through the list: Page Down, Page Up, Home and End.
enum class TBrowseStep { Next, Previous, First, Last };

struct TPictureList {
  QStringList Files;
  // The position of the picture shown (0-based); 0 for an empty list.
  int Index = 0;
  // The name of the picture shown: a listed file, the clipboard's name, or empty when
  // nothing loaded.
  QString Current;

  // No files, position 0; Current stays.
  void Clear();
  // The list becomes PicturesNamedBy(names), at position 0; Current stays.
  void Take(const QStringList& names);
  // Where the step leads, or nothing: a list of fewer than two files has nowhere to go,
  // and neither has Next at the last file or Previous at the first.
  std::optional<int> IndexAfter(TBrowseStep step) const;
};
