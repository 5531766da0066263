/*
 * Writes, finds and deletes one small action file per file manager under the user's data folder.
 * ShellVerbFilePaths names these files for the other functions, so that registering, checking and
 * unregistering agree on them. The program's path is quoted for whoever reads it: by
 * DesktopExecCommand for Exec lines, by EscapeStringValue for the entries that test whether the
 * program exists, and by ShellScriptWord for the shell script. A failure throws at once and leaves
 * the files already written or removed as they are.
 */
#include "shell_verb.h"

#include "errors.h"
#include "file_system.h"
#include "qt_edge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Both the label in the menus and the file name of the Nautilus script, since Nautilus shows a
// script under its file name.
constexpr auto kVerbName = "Edit Annotra";
constexpr auto kFileName = "vellumin-annotra.desktop";

// A desktop entry's string value: backslash and the control characters are escaped.
QString EscapeStringValue(const QString& value) {
  QString escaped;
  // Built in one pass, so that a backslash added for one character is not escaped again.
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
    throw CannotCreateFile(ToUtf8(path), "Cannot create its folder");
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw CannotCreateFile(ToUtf8(path), ToUtf8(file.errorString()));
  }
  file.write(content.toUtf8());
  if (!file.commit()) throw CannotCreateFile(ToUtf8(path), ToUtf8(file.errorString()));
  // Set after the commit, when the path leads to the new file.
  QFile::setPermissions(path, permissions);
}

void RemoveFile(const QString& path) {
  QFile file(path);
  // exists() follows links and is false for a link whose target is gone, so links are tested for
  // themselves. A file that is not there is no error, which lets a partly written set be removed.
  if (!file.exists() && !QFileInfo(path).isSymLink()) return;
  if (!file.remove()) {
    throw Exception(ToUtf8(QStringLiteral("Cannot remove file \"%1\". %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString())));
  }
}

// text as one word of a POSIX shell command, whatever it holds.
QString ShellScriptWord(const QString& text) {
  QString quoted = text;
  // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

ShellVerbFiles ShellVerbFilePaths() {
  const QString data = ToQString(XdgDataHome());
  // The order must follow the fields of ShellVerbFiles, as the values are matched to them by
  // position.
  return {
      data + QStringLiteral("/kio/servicemenus/") + QLatin1String(kFileName),
      data + QStringLiteral("/file-manager/actions/") + QLatin1String(kFileName),
      data + QStringLiteral("/nemo/actions/vellumin-annotra.nemo_action"),
      data + QStringLiteral("/nautilus/scripts/") + QLatin1String(kVerbName),
      data + QStringLiteral("/applications/") + QLatin1String(kFileName),
  };
}

bool ShellVerbRegistered() {
  const ShellVerbFiles files = ShellVerbFilePaths();
  for (const QString& path : {files.serviceMenu, files.action, files.nemoAction,
                              files.nautilusScript, files.oldDesktopEntry}) {
    // A dangling link counts too, in step with RemoveFile, which would remove it.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) return true;
  }
  return false;
}

QString DesktopExecCommand(const QString& programPath, const QString& fieldCode) {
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
  // The field code is added after the loop, so its % stays single. For the path /a$b and %f the
  // text is "/a\$b" %f here, and "/a\\$b" %f once the string-value escaping has run.
  quoted += QStringLiteral("\" ") + fieldCode;
  return EscapeStringValue(quoted);
}

// Files that already exist are replaced, so registering again brings a moved program's path up to
// date. The texts take their values through one arg call with several arguments, which substitutes
// them in a single pass: a "%1" within the program's path is not taken for a placeholder.
void RegisterShellVerb(const QString& programPath) {
  const ShellVerbFiles files = ShellVerbFilePaths();
  const QString name = QLatin1String(kVerbName);
  const QString exec = DesktopExecCommand(programPath, QStringLiteral("%f"));
  // Once the program is gone (its package removed), each file manager drops the verb.
  const QString program = EscapeStringValue(programPath);
  const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther;
  const auto executable =
      readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  // Each file manager reads its own kind of file; none of them makes the program anyone's
  // default for a type of file. Dolphin runs service menus from the user's folder only when they
  // are executable.
  WriteFile(files.serviceMenu,
            QStringLiteral("[Desktop Entry]\n"
                           "Type=Service\n"
                           "MimeType=all/allfiles;\n"
                           "Actions=editAnnotra;\n"
                           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                           "TryExec=%3\n"
                           "\n"
                           "[Desktop Action editAnnotra]\n"
                           "Name=%1\n"
                           "Icon=vellumin\n"
                           "Exec=%2\n")
                .arg(name, exec, program),
            executable);
  WriteFile(files.action,
            QStringLiteral("[Desktop Entry]\n"
                           "Type=Action\n"
                           "Name=%1\n"
                           "Icon=vellumin\n"
                           "TryExec=%3\n"
                           "Profiles=file;\n"
                           "\n"
                           "[X-Action-Profile file]\n"
                           "MimeTypes=all/allfiles;\n"
                           "Exec=%2\n")
                .arg(name, exec, program),
            readable);
  // The action is offered for a single selected item, so %F stands for one path here.
  WriteFile(files.nemoAction,
            QStringLiteral("[Nemo Action]\n"
                           "Name=%1\n"
                           "Icon-Name=vellumin\n"
                           "Exec=%2\n"
                           "Selection=s\n"
                           "Extensions=any;\n"
                           "Dependencies=%3;\n")
                .arg(name, DesktopExecCommand(programPath, QStringLiteral("%F")), program),
            readable);
  // The script runs the program on its first argument only. exec puts the program in the shell's
  // place, and "--" marks the end of the options, by the usual convention, for a file name that
  // starts with a dash.
  WriteFile(files.nautilusScript,
            QStringLiteral("#!/bin/sh\n"
                           "# %1, added by vellumin --toggle-shell-verb, which removes it too.\n"
                           "exec %2 -- \"$1\"\n")
                .arg(name, ShellScriptWord(programPath)),
            executable);
  // Removed last, so that when writing a new file fails, an old entry is still there.
  RemoveFile(files.oldDesktopEntry);
}

void UnregisterShellVerb() {
  const ShellVerbFiles files = ShellVerbFilePaths();
  // Stops at the first file that cannot be removed; as that one still exists, the verb goes on
  // counting as registered.
  for (const QString& path : {files.serviceMenu, files.action, files.nemoAction,
                              files.nautilusScript, files.oldDesktopEntry}) {
    RemoveFile(path);
  }
}
