#pragma once
// The settings file (TIniFile) and where it lives.

#include <QString>
#include <QStringList>

#include <optional>

// An INI file read once and written back whole by updateFile(). Writing a key changes its line in
// place or adds it at the end of its section, so the file's other sections, keys and comments are
// kept. Section and key names match without regard to ASCII case.
class TIniFile {
 public:
  explicit TIniFile(QString path);

  const QString& fileName() const { return path_; }

  // Decimal, or hexadecimal with a "$" or "0x" prefix; the default when missing or not a number.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  // Any non-zero integer reads as true.
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
  void WriteInteger(const QString& section, const QString& key, int value);
  // Written "1" / "0".
  void WriteBool(const QString& section, const QString& key, bool value);

  // Writes the file atomically, creating its folder; throws Exception "Unable to write to <path>".
  void UpdateFile() const;

 private:
  std::optional<QString> readString(const QString& section, const QString& key) const;
  void writeString(const QString& section, const QString& key, const QString& value);

  QString path_;
  QStringList lines_;
  QString lineBreak_ = QStringLiteral("\n");
};

// The integer rules of the settings file: optional sign, then decimal digits or "$"/"0x" and hex
// digits, within 32 bits. nullopt for anything else.
std::optional<int> ParseIniInteger(const QString& text);

// Where the settings file lives: the program's path with the extension ".ini" when the program's
// folder holds a file named "portable" (a portable copy, or the build tree, where the build makes
// one), otherwise the same name in $XDG_CONFIG_HOME/vellumin/.
QString SettingsFilePath(const QString& programPath);
