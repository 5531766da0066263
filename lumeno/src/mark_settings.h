#pragma once
// What the windows keep between runs in the program's folder: the mark window's mark
// ("mark.ini": its picture file, size, blend, key and turn, and its place relative to the
// main window) and where "Apply mark to all pictures" writes ("batch.ini"). Each value that
// is missing or damaged is left out, so that the start-up default holds for it. The checks of
// their values are also those of mark presets (mark_preset.h).

#include <QPoint>
#include <QString>

#include <optional>

class QSettings;

struct TMarkSettings {
  QString File;                 // the picture file last loaded; empty for none
  std::optional<int> LongSide;  // of the shown mark, in pixels
  std::optional<int> Alpha;     // the blend value, 0 to 255
  std::optional<bool> Key;      // whether the colour key is on
  std::optional<double> Angle;  // the turn, degrees clockwise
  std::optional<QPoint> Place;  // the window's corner less the main window's corner
};

// A value of an INI file, checked: nothing when it is missing, not a number (a whole one for
// IniInt), out of the range, or not "true" or "false" for IniBool.
std::optional<int> IniInt(const QSettings& ini, const QString& key, int low, int high);
std::optional<double> IniNumber(const QSettings& ini, const QString& key, double low, double high);
std::optional<bool> IniBool(const QSettings& ini, const QString& key);

// The settings file in the program's folder.
QString MarkSettingsPath();
TMarkSettings ReadMarkSettings();
// Writes every value that is set, making the folder when missing; throws EFCreateError when
// the file cannot be written.
void WriteMarkSettings(const TMarkSettings& settings);

// Where "Apply mark to all pictures" writes, as the user last chose it.
struct TBatchTarget {
  QString OutFolder;       // empty: the numbered sibling beside each picture
  bool Overwrite = false;  // whether a name in OutFolder may replace a file
};

TBatchTarget ReadBatchTarget();
// As WriteMarkSettings.
void WriteBatchTarget(const TBatchTarget& target);
