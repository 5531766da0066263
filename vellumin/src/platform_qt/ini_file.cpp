/*
 * Holds the settings file in memory as plain lines: the constructor loads them, reads and writes
 * search them one by one, and nothing reaches the disk until UpdateFile joins them again. The
 * typed readers and writers go through readString and writeString, and ParseIniInteger decides
 * what counts as a number. As the lines are never turned into a parsed form, comments and lines of
 * no known shape keep their place when the file is saved.
 */
#include "ini_file.h"

#include "errors.h"
#include "file_system.h"
#include "qt_edge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

namespace {

// The closing bracket may stand anywhere after the opening one, so "[View] ; note" is a header
// too, while "[View" is an ordinary line.
bool IsSectionHeader(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'));
}

// Needs a line that IsSectionHeader accepts. For "[ View ] x" the bracket is at 7, so six
// characters from index 1 are taken and trimmed to "View".
QString SectionName(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
}

// The key of a "key=value" line, or a null string for blank lines and comments.
QString KeyOf(const QString& line) {
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))) return {};
  const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
  return equals < 0 ? QString() : trimmed.left(equals).trimmed();
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

std::optional<int> ParseIniInteger(const QString& text) {
  QString digits = text.trimmed();
  bool negative = false;
  if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
    negative = digits.front() == QLatin1Char('-');
    digits.remove(0, 1);
  }
  int base = 10;
  if (digits.startsWith(QLatin1Char('$'))) {
    base = 16;
    digits.remove(0, 1);
  } else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    digits.remove(0, 2);
  }
  // toLongLong takes a sign of its own, so "--5" or "$-1" would pass without this test.
  if (digits.isEmpty() || digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-'))
    return std::nullopt;
  bool ok = false;
  // Parsed in 64 bits so that the magnitude of -2147483648, which no int can hold, is there to be
  // negated and range-checked below.
  const qlonglong magnitude = digits.toLongLong(&ok, base);
  if (!ok) return std::nullopt;
  const qlonglong value = negative ? -magnitude : magnitude;
  // Hexadecimal values name the 32 bits themselves, as $FFFFFFFF for -1.
  if (base == 16 && !negative && value <= 0xFFFFFFFFLL)
    return static_cast<int>(static_cast<quint32>(value));
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

TIniFile::TIniFile(QString path) : path_(std::move(path)) {
  QFile file(path_);
  // A file that cannot be opened leaves no lines: reads then give their defaults, and UpdateFile
  // writes a new file.
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString content = QString::fromUtf8(file.readAll());
  // One CRLF anywhere makes UpdateFile end each line with CRLF.
  if (content.contains(QLatin1String("\r\n"))) lineBreak_ = QStringLiteral("\r\n");
  lines_ = content.split(QLatin1Char('\n'));
  for (QString& line : lines_) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  }
  // Text that ends in a line break splits into one empty last element. UpdateFile ends each line
  // with a break, so keeping that element would add a blank line at every save.
  if (!lines_.isEmpty() && lines_.back().isEmpty()) lines_.removeLast();
}

// The first match wins. The section test is made again at each header, so a section that appears
// twice is searched in both places.
std::optional<QString> TIniFile::readString(const QString& section, const QString& key) const {
  bool inSection = false;
  for (const QString& line : lines_) {
    if (IsSectionHeader(line)) {
      inSection = SameName(SectionName(line), section);
    } else if (inSection && SameName(KeyOf(line), key)) {
      // Cut at the first "=", as KeyOf does, so "a=b=c" has the value "b=c".
      return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    }
  }
  return std::nullopt;
}

void TIniFile::writeString(const QString& section, const QString& key, const QString& value) {
  const QString entry = key + QLatin1Char('=') + value;
  qsizetype sectionEnd = -1;  // one past the section's last key line
  bool inSection = false;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    if (IsSectionHeader(lines_[i])) {
      // Only the first section of that name is searched; an entry added there still comes before
      // one in a later section of the same name, so readString finds it first.
      if (inSection) break;
      inSection = SameName(SectionName(lines_[i]), section);
      if (inSection) sectionEnd = i + 1;
    } else if (inSection) {
      if (SameName(KeyOf(lines_[i]), key)) {
        lines_[i] = entry;
        return;
      }
      // Blank lines do not move the end, so those between two sections stay below a new entry.
      // With "[A]", "x=1", "" and "[B]", the end is 2 and the entry goes in before the blank line.
      if (!lines_[i].trimmed().isEmpty()) sectionEnd = i + 1;
    }
  }
  if (sectionEnd < 0) {
    lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
    sectionEnd = lines_.size();
  }
  lines_.insert(sectionEnd, entry);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  const std::optional<QString> text = readString(section, key);
  if (!text) return defaultValue;
  return ParseIniInteger(*text).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  writeString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::UpdateFile() const {
  const auto fail = [this] {
    throw Exception(ToUtf8(QStringLiteral("Unable to write to %1").arg(path_)));
  };
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) fail();
  // QSaveFile writes to a temporary file and replaces the real one at commit, which also reports a
  // failed write; that is why the result of write is not looked at.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) fail();
  QString content;
  for (const QString& line : lines_) content += line + lineBreak_;
  file.write(content.toUtf8());
  if (!file.commit()) fail();
}

QString SettingsFilePath(const QString& programPath) {
  const QFileInfo program(programPath);
  // completeBaseName drops only the last suffix: "tool.v2.bin" gives "tool.v2.ini".
  const QString name = program.completeBaseName() + QStringLiteral(".ini");
  const QString folder = program.absolutePath();
  // Only a copy that says it is portable keeps its settings beside it: an installed program's
  // folder belongs to the system's packages, whoever runs it (root too).
  if (QFileInfo(folder + QStringLiteral("/portable")).exists()) {
    return folder + QLatin1Char('/') + name;
  }
  return ToQString(XdgConfigHome()) + QStringLiteral("/vellumin/") + name;
}
