/*
 * Writes, finds and removes two desktop files under the user's data folder that run the program on
 * a chosen file. Registering builds one command from the program's path, escaped in two layers,
 * and puts it into both files. The desktop entry alone decides whether the verb counts as
 * registered. Failures leave as exceptions, so a step that fails keeps the later ones from
 * running.
 */
#include "shell_verb.h"

#include "errors.h"
#include "file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr auto kVerbName = "Edit Annotra";
constexpr auto kFileName = "vellumin-annotra.desktop";

// A desktop entry's string value: backslash and the control characters are escaped.
QString EscapeStringValue(const QString& value) {
  QString escaped;
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '\\':
        escaped += QLatin1String("\\\\");
        break;
      case '\n':
        escaped += QLatin1String("\\n");
        break;
      case '\t':
        escaped += QLatin1String("\\t");
        break;
      case '\r':
        escaped += QLatin1String("\\r");
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

void WriteFile(const QString& path, const QString& content, QFileDevice::Permissions permissions) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    throw CannotCreateFile(path, QStringLiteral("Cannot create its folder"));
  }
  // QSaveFile writes to a temporary file that takes the path only at commit, so a failure leaves
  // an older file there as it was. The commit also fails after a failed write, which is why the
  // result of write is not looked at.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw CannotCreateFile(path, file.errorString());
  file.write(content.toUtf8());
  if (!file.commit()) throw CannotCreateFile(path, file.errorString());
  QFile::setPermissions(path, permissions);
}

void RemoveFile(const QString& path) {
  QFile file(path);
  // exists() follows links and is false for a dangling one; the isSymLink check has such a link
  // removed too.
  if (!file.exists() && !QFileInfo(path).isSymLink()) return;
  if (!file.remove()) {
    throw Exception(QStringLiteral("Cannot remove file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
  }
}

}  // namespace

QString ShellVerbDesktopEntryPath() {
  return XdgDataHome() + QStringLiteral("/applications/") + QLatin1String(kFileName);
}

QString ShellVerbServiceMenuPath() {
  return XdgDataHome() + QStringLiteral("/kio/servicemenus/") + QLatin1String(kFileName);
}

bool ShellVerbRegistered() { return QFileInfo::exists(ShellVerbDesktopEntryPath()); }

QString DesktopExecCommand(const QString& programPath) {
  // Inside double quotes only ", `, $ and \ need a backslash; a literal % is written %%. The
  // string-value escaping applies on top, which doubles every backslash once more.
  QString quoted = QStringLiteral("\"");
  for (const QChar c : programPath) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    quoted += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
  }
  quoted += QStringLiteral("\" %f");
  // A backslash in the path ends as four: quoting makes it two and this step doubles them. The
  // path /opt/a$b gives "/opt/a\\$b" %f.
  return EscapeStringValue(quoted);
}

void RegisterShellVerb(const QString& programPath) {
  const QString exec = DesktopExecCommand(programPath);
  const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther;
  // Both values go in through one arg call, which fills the places in a single pass, so that a %2
  // that comes from the program's path is not taken for a place to fill.
  WriteFile(ShellVerbDesktopEntryPath(),
            QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=%1\n"
                           "Exec=%2\n"
                           "Icon=vellumin\n"
                           "MimeType=application/octet-stream;text/plain;\n"
                           "NoDisplay=true\n"
                           "Terminal=false\n")
                .arg(QLatin1String(kVerbName), exec),
            readable);
  // File managers run service menus from the user's folder only when they are executable.
  WriteFile(ShellVerbServiceMenuPath(),
            QStringLiteral("[Desktop Entry]\n"
                           "Type=Service\n"
                           "MimeType=all/allfiles;\n"
                           "Actions=editAnnotra;\n"
                           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                           "\n"
                           "[Desktop Action editAnnotra]\n"
                           "Name=%1\n"
                           "Icon=vellumin\n"
                           "Exec=%2\n")
                .arg(QLatin1String(kVerbName), exec),
            readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

void UnregisterShellVerb() {
  // The desktop entry goes last: when the service menu cannot be removed, the exception leaves the
  // entry in place, the verb still counts as registered and the call can be repeated.
  RemoveFile(ShellVerbServiceMenuPath());
  RemoveFile(ShellVerbDesktopEntryPath());
}
