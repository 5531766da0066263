/*
 * Turns a mark preset into an INI file and back. Reading goes from the file to its version, then
 * to a note for each unknown key, and then value by value into a TMarkPreset that starts with its
 * defaults. A value passes through TPresetReader, which either stores a checked value or throws
 * EMarkPreset naming the key. Writing empties the file first and leaves out what is unset, since a
 * key's absence has a meaning of its own to the reader.
 */
#include "mark_preset.h"

#include "colour_name.h"
#include "file_io.h"
#include "file_name.h"
#include "mark_settings.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The keys of version 1, in the order the documentation lists them.
const char* const kKeys[] = {"Version", "Mark",    "Text",   "Font",      "TextSize", "Weight",
                             "Colour",  "Outline", "Shadow", "Anchor",    "Size",     "MarginX",
                             "MarginY", "Alpha",   "Key",    "KeyColour", "Tile",     "Angle"};

// A fraction of the shorter side beyond which a mark or its distance means nothing on the
// picture, and a damaged number asks for gigapixels.
constexpr double kLargestFraction = 100;
constexpr double kLargestAngle = 360;
constexpr double kLargestTileSpacing = 100;
// The text's outline, a fraction of its font size.
constexpr double kLargestOutline = 1;

// Reads the values of one file, each checked by the INI file's checks: a missing key keeps
// the default, a damaged one is refused by its name.
class TPresetReader {
 public:
  TPresetReader(const QString& fileName, const QSettings& ini) : FFileName(fileName), FIni(ini) {}

  bool Has(const char* key) const { return FIni.contains(QLatin1String(key)); }

  // The value of key when it is there, checked by read (nothing: damaged).
  template <typename T, typename Read>
  void Take(const char* key, T& value, Read read) const {
    if (!Has(key)) return;
    // read returns an optional, and value is assigned only after the check, so a refused value
    // never reaches the preset.
    const auto checked = read(FIni, QLatin1String(key));
    if (!checked) throw Damaged(key);
    value = *checked;
  }

  // The text of key, which an unquoted comma would split into a list.
  QString Text(const char* key) const {
    // QSettings gives "Foo, Bar" without quotes as a list of two, which is joined again to "Foo,
    // Bar". A plain string converts to a list of one and comes out unchanged. The spacing around a
    // comma is not kept: "a,b" gives "a, b".
    const QVariant value = FIni.value(QLatin1String(key));
    return value.canConvert<QStringList>() ? value.toStringList().join(QStringLiteral(", "))
                                           : value.toString();
  }

  // Only builds the exception; the caller throws it.
  EMarkPreset Damaged(const char* key) const {
    return EMarkPreset(QStringLiteral("Cannot read the mark preset \"%1\": the value of %2 is "
                                      "damaged")
                           .arg(FFileName, QLatin1String(key)));
  }

 private:
  // Both are references, so the file name and the settings must outlive the reader.
  const QString& FFileName;
  const QSettings& FIni;
};

// Binds a range into a function of the shape that Take calls. The bounds are captured by value
// because the lambda outlives this call.
auto Number(double low, double high) {
  return [low, high](const QSettings& ini, const QString& key) {
    return IniNumber(ini, key, low, high);
  };
}

auto Int(int low, int high) {
  return
      [low, high](const QSettings& ini, const QString& key) { return IniInt(ini, key, low, high); };
}

std::optional<bool> Bool(const QSettings& ini, const QString& key) { return IniBool(ini, key); }

std::optional<QRgb> Colour(const QSettings& ini, const QString& key) {
  return ColourNamed(ini.value(key).toString());
}

std::optional<TAnchor> Anchor(const QSettings& ini, const QString& key) {
  return AnchorNamed(ini.value(key).toString());
}

// Runs before the other values are read, so that a file of a newer version is reported as such and
// not as damaged where its values have changed.
void CheckVersion(const QString& fileName, const QSettings& ini, const TPresetReader& reader) {
  if (!reader.Has("Version"))
    throw EMarkPreset(
        QStringLiteral("Cannot read the mark preset \"%1\": it has no Version").arg(fileName));
  bool ok = false;
  const int version = ini.value(QStringLiteral("Version")).toString().toInt(&ok);
  // With version 1 as the newest, "0" and "1.5" are damaged, while "2" goes on to the message
  // about a newer lumeno.
  if (!ok || version < 1) throw reader.Damaged("Version");
  if (version > kMarkPresetVersion)
    throw EMarkPreset(QStringLiteral("Cannot read the mark preset \"%1\": it is of version %2, "
                                     "written by a newer lumeno; this one reads version %3")
                          .arg(fileName)
                          .arg(version)
                          .arg(kMarkPresetVersion));
}

}  // namespace

TMarkPreset ReadMarkPreset(const QString& fileName, QStringList& notes) {
  // QSettings takes a missing file for an empty one without an error, so without this check the
  // message would be that it has no Version.
  if (!IsFile(fileName))
    throw EMarkPreset(
        QStringLiteral("Cannot read the mark preset \"%1\": no such file").arg(fileName));
  const QSettings ini(fileName, QSettings::IniFormat);
  if (ini.status() != QSettings::NoError)
    throw EMarkPreset(
        QStringLiteral("Cannot read the mark preset \"%1\": it is no INI file").arg(fileName));
  const TPresetReader reader(fileName, ini);
  CheckVersion(fileName, ini, reader);
  // The comparison minds case, and a key inside a section comes as "Section/Key", so "alpha" or
  // "Other/Alpha" is noted as unknown. The notes stay in the caller's list even if a later value
  // throws.
  for (const QString& key : ini.allKeys())
    if (std::none_of(std::begin(kKeys), std::end(kKeys),
                     [&](const char* known) { return key == QLatin1String(known); }))
      notes << QStringLiteral(
                   "Left out the key %1 of the mark preset \"%2\": this lumeno does "
                   "not know it")
                   .arg(key, fileName);

  TMarkPreset preset;
  if (reader.Has("Mark")) {
    const QString mark = reader.Text("Mark");
    if (mark.isEmpty()) throw reader.Damaged("Mark");
    // A preset and its mark are moved together.
    const QString folder = FolderOfPath(fileName);
    // A relative mark is joined to the preset's folder. When that folder is empty, the name stays
    // as it stands in the file.
    preset.File =
        QFileInfo(mark).isAbsolute() || folder.isEmpty() ? mark : PathInFolder(folder, mark);
  }
  if (reader.Has("Text")) {
    preset.Text.Text = reader.Text("Text");
    if (preset.Text.Text.isEmpty()) throw reader.Damaged("Text");
  }
  // One source is enough, and a preset may hold both.
  if (preset.File.isEmpty() && preset.Text.Text.isEmpty())
    throw EMarkPreset(
        QStringLiteral("Cannot read the mark preset \"%1\": it names neither a Mark nor a Text")
            .arg(fileName));
  // Unlike Mark and Text, an empty Font is accepted.
  if (reader.Has("Font")) preset.Text.Family = reader.Text("Font");
  // The lower bound keeps out zero and negative sizes; Size below has the same one.
  reader.Take("TextSize", preset.TextSize, Number(1e-6, 1));
  reader.Take("Weight", preset.Text.Weight, Int(kLightestTextWeight, kHeaviestTextWeight));
  reader.Take("Colour", preset.Text.Colour, Colour);
  reader.Take("Outline", preset.Text.Outline, Number(0, kLargestOutline));
  reader.Take("Shadow", preset.Text.Shadow, Bool);
  reader.Take("Anchor", preset.Layout.Anchor, Anchor);
  // Only Value is read. Pixels keeps its default of false, so the number is a fraction of the
  // shorter side.
  reader.Take("Size", preset.Layout.Size.Value, Number(1e-6, kLargestFraction));
  // One margin is enough to set Distance, the other then being 0: MarginX=0.1 alone gives (0.1,
  // 0). With neither, Distance stays empty and the layout's default Margin holds.
  if (reader.Has("MarginX") || reader.Has("MarginY")) {
    double x = 0, y = 0;
    reader.Take("MarginX", x, Number(-kLargestFraction, kLargestFraction));
    reader.Take("MarginY", y, Number(-kLargestFraction, kLargestFraction));
    preset.Layout.Distance = QPointF(x, y);
  }
  reader.Take("Alpha", preset.Alpha, Int(0, 255));
  reader.Take("Key", preset.Key, Bool);
  if (reader.Has("KeyColour")) {
    // The 0 is never seen outside: Take either replaces it or throws, as the key is known to be
    // there.
    QRgb key = 0;
    reader.Take("KeyColour", key, Colour);
    preset.KeyColour = key;
  }
  // Tile=0 sets a spacing of 0, which is not the same as having no Tile key.
  if (reader.Has("Tile")) {
    double spacing = 0;
    reader.Take("Tile", spacing, Number(0, kLargestTileSpacing));
    preset.Pattern.TileSpacing = spacing;
  }
  reader.Take("Angle", preset.Pattern.Angle, Number(-kLargestAngle, kLargestAngle));
  return preset;
}

void WriteMarkPreset(const TMarkPreset& preset, const QString& fileName) {
  QSettings ini(fileName, QSettings::IniFormat);
  // Drops the keys of a file being replaced. Otherwise an old KeyColour or Tile would survive a
  // preset that has none.
  ini.clear();
  const auto set = [&](const char* key, const QVariant& value) {
    ini.setValue(QLatin1String(key), value);
  };
  set("Version", kMarkPresetVersion);
  if (!preset.File.isEmpty()) set("Mark", preset.File);
  // The style goes out only with a text; for a picture mark alone the reader's defaults stand in.
  if (!preset.Text.Text.isEmpty()) {
    set("Text", preset.Text.Text);
    if (!preset.Text.Family.isEmpty()) set("Font", preset.Text.Family);
    set("TextSize", preset.TextSize);
    set("Weight", preset.Text.Weight);
    set("Colour", ColourName(preset.Text.Colour));
    set("Outline", preset.Text.Outline);
    set("Shadow", preset.Text.Shadow);
  }
  set("Anchor", AnchorName(preset.Layout.Anchor));
  set("Size", preset.Layout.Size.Value);
  if (preset.Layout.Distance) {
    set("MarginX", preset.Layout.Distance->x());
    set("MarginY", preset.Layout.Distance->y());
  }
  set("Alpha", preset.Alpha);
  set("Key", preset.Key);
  if (preset.KeyColour) set("KeyColour", ColourName(*preset.KeyColour));
  // Tests whether a spacing is set, not its value, so a spacing of 0 is written too.
  if (preset.Pattern.TileSpacing) set("Tile", *preset.Pattern.TileSpacing);
  set("Angle", preset.Pattern.Angle);
  // setValue only changes the values in memory. The file is written here, so status can tell of a
  // failure only afterwards.
  ini.sync();
  if (ini.status() != QSettings::NoError)
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(fileName));
}
