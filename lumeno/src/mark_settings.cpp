/*
 * Keeps the mark window's state and the batch target in two INI files of the program's folder, and
 * supplies the value checks that mark presets share. Reading is lenient: each value is checked by
 * itself, and one that fails is left at its default without an error. Both writers go through
 * WriteSettingsFile, which replaces the whole file and throws when that fails.
 */
#include "mark_settings.h"

#include "program_folder.h"
#include "types.h"

#include <QSettings>

#include <functional>

namespace {

// A damaged number must not ask for a mark of gigapixels.
constexpr int kLargestLongSide = 32767;
// X11 keeps window coordinates in 16 bits.
constexpr int kLargestOffset = 32767;
// Turns past a whole one add nothing; a damaged number must not ask for a huge one.
constexpr double kLargestAngle = 360;

const QString kSettingsName = QStringLiteral("mark.ini");
const QString kBatchTargetName = QStringLiteral("batch.ini");

// Replaces the settings file of that name by what fill sets.
void WriteSettingsFile(const QString& name, const std::function<void(QSettings&)>& fill) {
  const QString path = ProgramFolderForWriting() + name;
  QSettings ini(path, QSettings::IniFormat);
  // Without this, a value that is now unset would keep its old entry and come back at the next
  // start.
  ini.clear();
  fill(ini);
  // Forces the write now, so that the status below reflects it.
  ini.sync();
  if (ini.status() != QSettings::NoError)
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(path));
}

}  // namespace

std::optional<int> IniInt(const QSettings& ini, const QString& key, int low, int high) {
  bool ok = false;
  // A missing key gives an empty string, which toInt refuses just as it does "12.5" or "80px". A
  // number out of range is dropped, not clamped: 300 for an Alpha of 0 to 255 gives nothing.
  const int value = ini.value(key).toString().toInt(&ok);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> IniNumber(const QSettings& ini, const QString& key, double low, double high) {
  bool ok = false;
  const double value = ini.value(key).toString().toDouble(&ok);
  // The comparisons also keep out a NaN.
  if (!ok || !(value >= low && value <= high)) return std::nullopt;
  return value;
}

// Takes just the two spellings that QSettings writes for a bool; "True" and "1" give nothing.
std::optional<bool> IniBool(const QSettings& ini, const QString& key) {
  const QString text = ini.value(key).toString();
  if (text == QStringLiteral("true")) return true;
  if (text == QStringLiteral("false")) return false;
  return std::nullopt;
}

QString MarkSettingsPath() { return ProgramFolder() + kSettingsName; }

TMarkSettings ReadMarkSettings() {
  const QSettings ini(MarkSettingsPath(), QSettings::IniFormat);
  TMarkSettings settings;
  // A file that does not exist is no error to QSettings. It passes here, and the reads below then
  // find nothing.
  if (ini.status() != QSettings::NoError) return settings;
  settings.File = ini.value(QStringLiteral("File")).toString();
  settings.LongSide = IniInt(ini, QStringLiteral("LongSide"), 1, kLargestLongSide);
  settings.Alpha = IniInt(ini, QStringLiteral("Alpha"), 0, 255);
  settings.Key = IniBool(ini, QStringLiteral("Key"));
  settings.Angle = IniNumber(ini, QStringLiteral("Angle"), -kLargestAngle, kLargestAngle);
  // Negative offsets are valid: the window may lie left of the main window or above it.
  const std::optional<int> x =
      IniInt(ini, QStringLiteral("PlaceX"), -kLargestOffset, kLargestOffset);
  const std::optional<int> y =
      IniInt(ini, QStringLiteral("PlaceY"), -kLargestOffset, kLargestOffset);
  // A place needs both coordinates; when one is missing or damaged, the other is dropped with it.
  if (x && y) settings.Place = QPoint(*x, *y);
  return settings;
}

void WriteMarkSettings(const TMarkSettings& settings) {
  WriteSettingsFile(kSettingsName, [&](QSettings& ini) {
    ini.setValue(QStringLiteral("File"), settings.File);
    // The optional is tested, not its number, so an Alpha of 0 or a Key of false is still written.
    if (settings.LongSide) ini.setValue(QStringLiteral("LongSide"), *settings.LongSide);
    if (settings.Alpha) ini.setValue(QStringLiteral("Alpha"), *settings.Alpha);
    if (settings.Key) ini.setValue(QStringLiteral("Key"), *settings.Key);
    if (settings.Angle) ini.setValue(QStringLiteral("Angle"), *settings.Angle);
    if (settings.Place) {
      ini.setValue(QStringLiteral("PlaceX"), settings.Place->x());
      ini.setValue(QStringLiteral("PlaceY"), settings.Place->y());
    }
  });
}

TBatchTarget ReadBatchTarget() {
  const QSettings ini(ProgramFolder() + kBatchTargetName, QSettings::IniFormat);
  TBatchTarget target;
  if (ini.status() != QSettings::NoError) return target;
  target.OutFolder = ini.value(QStringLiteral("OutFolder")).toString();
  // Replacing is never taken from a damaged value.
  target.Overwrite = IniBool(ini, QStringLiteral("Overwrite")).value_or(false);
  return target;
}

// Both values are written whatever they are, an empty OutFolder included, as the reader takes that
// for its default.
void WriteBatchTarget(const TBatchTarget& target) {
  WriteSettingsFile(kBatchTargetName, [&](QSettings& ini) {
    ini.setValue(QStringLiteral("OutFolder"), target.OutFolder);
    ini.setValue(QStringLiteral("Overwrite"), target.Overwrite);
  });
}
