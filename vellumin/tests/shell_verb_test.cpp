/*
 * Checks the "Edit Annotra" entry that file managers show: which files registering writes, that
 * unregistering removes them, and that a path survives quoting on its way to the program.
 * ShellVerbTest points XDG_DATA_HOME at a temporary folder, so the registering calls write there
 * and not in the user's own data. Commands are checked either by parsing them back with ParseExec
 * or by running the script against a fake program that records its arguments. The test of default
 * programs runs the desktop's own tools in an environment cut off from the machine's settings.
 */
#include "shell_verb.h"
#include "errors.h"
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

// Reads an Exec value back as a desktop environment does: string escapes first, then the quoting
// of arguments, then the field codes. A field code comes back as itself.
QStringList ParseExec(const QString& value) {
  // The two layers of escaping must be undone in this order. A backslash in a path stands as four
  // in the file: this pass makes them two, and the quoting pass below makes them one.
  QString unescaped;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    const QChar next = value[++i];
    unescaped += next == 's'   ? QChar(' ')
                 : next == 'n' ? QChar('\n')
                 : next == 't' ? QChar('\t')
                 : next == 'r' ? QChar('\r')
                               : next;
  }
  QStringList args;
  QString current;
  bool inQuotes = false, hasArg = false;
  for (qsizetype i = 0; i < unescaped.size(); ++i) {
    const QChar c = unescaped[i];
    if (inQuotes) {
      // Inside quotes a backslash escapes only a double quote, backtick, dollar sign or backslash;
      // before any other character it is an ordinary character and stays.
      if (c == '"') {
        inQuotes = false;
      } else if (c == '\\' && i + 1 < unescaped.size() &&
                 QString("\"`$\\").contains(unescaped[i + 1])) {
        current += unescaped[++i];
      } else {
        current += c;
      }
    } else if (c == ' ') {
      // hasArg, not the text, decides whether an argument ends here, so a run of spaces adds
      // nothing while a quoted empty string would still count.
      if (hasArg) args.append(current);
      current.clear();
      hasArg = false;
    } else if (c == '"') {
      inQuotes = hasArg = true;
    } else {
      // The percent sign is not among these characters, since the field code stands outside the
      // quotes.
      EXPECT_FALSE(QString("\t\n'\\><~|&;$*?#()`").contains(c)) << "unquoted reserved character";
      current += c;
      hasArg = true;
    }
  }
  EXPECT_FALSE(inQuotes);
  if (hasArg) args.append(current);
  for (QString& arg : args) {
    // A lone field code is left for the caller to compare. Elsewhere a doubled percent sign
    // becomes one, so a path with %%u must be written with %%%%u to come back unchanged.
    if (arg != QLatin1String("%f") && arg != QLatin1String("%F")) {
      arg.replace(QLatin1String("%%"), QLatin1String("%"));
    }
  }
  return args;
}

TEST(DesktopExecCommand, NoCharacterOfThePathChangesTheCommand) {
  // Between them the paths hold spaces, quotes, shell characters, real control characters, and
  // text that already looks like an escape or a field code, which must not be undone once too
  // often.
  const QString paths[] = {
      "/usr/bin/vellumin",
      "/opt/My Apps/vellumin",
      "/tmp/a \"b\" $HOME `id` \\ back %f 100% ;&|<>*?#()~ 'q'\nnew\tline\r/vellumin",
      "/tmp/%%u/\\\\s/\\n",
  };
  for (const QString& path : paths) {
    for (const QString fieldCode : {"%f", "%F"}) {
      const QString exec = DesktopExecCommand(path, fieldCode);
      // A raw line break would end the key's line in a desktop file, so control characters have to
      // appear as escapes.
      EXPECT_FALSE(exec.contains('\n') || exec.contains('\t') || exec.contains('\r'));
      EXPECT_EQ(ParseExec(exec), (QStringList{path, fieldCode})) << exec.toStdString();
    }
  }
}

class ShellVerbTest : public ::testing::Test {
 protected:
  // Set before each test body, because the paths are looked up afresh through ShellVerbFilePaths;
  // dir_ is new for each test, so none sees another's files.
  void SetUp() override { qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8()); }
  void TearDown() override { qunsetenv("XDG_DATA_HOME"); }
  // An executable that stands in for the program: it writes its arguments, one a line, to
  // $RECEIVED.
  QString fakeProgram(const QString& folder) const {
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/vellumin";
    // printf repeats its format for each argument, and the quoted "$@" keeps an argument with
    // spaces on one line. RECEIVED must be in the environment of whatever starts the program.
    WriteFile(program.toStdString(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RECEIVED\"\n");
    EXPECT_TRUE(
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return program;
  }
  QTemporaryDir dir_;
};

TEST_F(ShellVerbTest, RegisteringWritesEachFileManagersOwnFile) {
  const ShellVerbFiles files = ShellVerbFilePaths();
  EXPECT_EQ(files.serviceMenu, dir_.filePath("data/kio/servicemenus/vellumin-annotra.desktop"));
  EXPECT_EQ(files.action, dir_.filePath("data/file-manager/actions/vellumin-annotra.desktop"));
  EXPECT_EQ(files.nemoAction, dir_.filePath("data/nemo/actions/vellumin-annotra.nemo_action"));
  EXPECT_EQ(files.nautilusScript, dir_.filePath("data/nautilus/scripts/Edit Annotra"));
  EXPECT_FALSE(ShellVerbRegistered());

  RegisterShellVerb("/opt/vellumin/bin/vellumin");
  EXPECT_TRUE(ShellVerbRegistered());
  // Each listed line must appear whole in its file, in any order and with other lines allowed
  // around it; the executable flag is checked both ways.
  const struct {
    QString path;
    QStringList lines;
    bool executable;
  } cases[] = {
      {files.serviceMenu,
       {"Type=Service", "MimeType=all/allfiles;", "X-KDE-ServiceTypes=KonqPopupMenu/Plugin",
        "TryExec=/opt/vellumin/bin/vellumin", "[Desktop Action editAnnotra]", "Name=Edit Annotra",
        "Exec=\"/opt/vellumin/bin/vellumin\" %f"},
       true},
      {files.action,
       {"Type=Action", "Name=Edit Annotra", "TryExec=/opt/vellumin/bin/vellumin", "Profiles=file;",
        "[X-Action-Profile file]", "MimeTypes=all/allfiles;",
        "Exec=\"/opt/vellumin/bin/vellumin\" %f"},
       false},
      {files.nemoAction,
       {"[Nemo Action]", "Name=Edit Annotra", "Exec=\"/opt/vellumin/bin/vellumin\" %F",
        "Selection=s", "Extensions=any;", "Dependencies=/opt/vellumin/bin/vellumin;"},
       false},
      {files.nautilusScript, {"#!/bin/sh", "exec '/opt/vellumin/bin/vellumin' -- \"$1\""}, true},
  };
  for (const auto& c : cases) {
    const QList<QByteArray> lines =
        QByteArray::fromStdString(ReadFile(c.path.toStdString())).split('\n');
    for (const QString& line : c.lines) {
      EXPECT_TRUE(lines.contains(line.toUtf8()))
          << c.path.toStdString() << ": " << line.toStdString();
    }
    EXPECT_EQ(QFileInfo(c.path).isExecutable(), c.executable) << c.path.toStdString();
  }
  // No desktop entry of an application: that would claim file types.
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("data/applications")));

  UnregisterShellVerb();
  EXPECT_FALSE(ShellVerbRegistered());
  for (const auto& c : cases) EXPECT_FALSE(QFileInfo::exists(c.path)) << c.path.toStdString();
}

// The desktop entry that earlier versions wrote made the program the default for every text
// file; it counts as the verb, so one toggle removes it, and registering removes it too.
TEST_F(ShellVerbTest, TheOldDesktopEntryIsRemoved) {
  // The first pass removes the old entry by unregistering alone. The second registers first and
  // looks before unregistering, so the removal can only be the work of RegisterShellVerb.
  for (const bool registerFirst : {false, true}) {
    const QString old = ShellVerbFilePaths().oldDesktopEntry;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(old).path()));
    WriteFile(old.toStdString(), "[Desktop Entry]\nType=Application\nMimeType=text/plain;\n");
    EXPECT_TRUE(ShellVerbRegistered());
    if (registerFirst) {
      RegisterShellVerb("/opt/vellumin/bin/vellumin");
      EXPECT_FALSE(QFileInfo::exists(old));
    }
    UnregisterShellVerb();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(ShellVerbRegistered());
  }
}

// With the verb registered and the desktop's caches rebuilt, the default program for text files
// and for files of no known type is the one it was.
TEST_F(ShellVerbTest, TheDefaultProgramOfNoFileTypeChanges) {
  for (const char* tool : {"gio", "update-desktop-database"}) {
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const QString system = dir_.filePath("system/applications");
  ASSERT_TRUE(QDir().mkpath(system));
  // GLib ignores a desktop entry whose program it cannot find, so the editor has to name a real
  // executable to become the default.
  WriteFile((system + "/editor.desktop").toStdString(),
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=" +
                fakeProgram(dir_.filePath("editor")).toStdString() +
                " %f\nMimeType=text/plain;application/octet-stream;image/jpeg;\n");
  // The data and configuration folders all lie under dir_, since the user's own installed programs
  // or mimeapps.list would otherwise decide the defaults. XDG_DATA_HOME matches the one from
  // SetUp, so the tools see what registering writes.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", dir_.filePath("data"));
  environment.insert("XDG_DATA_DIRS", dir_.filePath("system"));
  environment.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
  environment.insert("XDG_CONFIG_DIRS", dir_.filePath("config-system"));
  // The checks in here are EXPECT, as ASSERT cannot be used in a function that returns a value; a
  // failed tool is reported and its output still returned.
  const auto run = [&environment](const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
  };
  // Both caches are rebuilt on each call, so the second reading cannot come from a stale one. The
  // user's applications folder is made first because registering does not create it and the tool
  // needs a folder to scan.
  const auto defaults = [&] {
    const QString applications = dir_.filePath("data/applications");
    QDir().mkpath(applications);
    run("update-desktop-database", {system});
    run("update-desktop-database", {applications});
    return run("gio", {"mime", "text/plain"}) + run("gio", {"mime", "application/octet-stream"});
  };
  const QString before = defaults();
  // Without this baseline, two readings that both found no default would compare equal and prove
  // nothing.
  ASSERT_TRUE(before.contains("Default application for “text/plain”: editor.desktop"))
      << before.toStdString();
  // The registered program really exists, so an entry for it would not be passed over merely
  // because its program is missing.
  RegisterShellVerb(fakeProgram(dir_.filePath("bin")));
  const QString after = defaults();
  EXPECT_EQ(after, before);
  // The output of gio also lists the other programs registered for a type, so this rules out an
  // offer as well as a default.
  EXPECT_FALSE(after.contains("vellumin")) << after.toStdString();
}

// Nautilus runs its scripts with the chosen files as arguments; the script hands the first to the
// program, whatever characters its path and the file's name hold.
TEST_F(ShellVerbTest, TheNautilusScriptStartsTheProgramWithTheFile) {
  // The single quote matters most here: the script holds the path in single quotes, which such a
  // character would end early.
  const QString program = fakeProgram(dir_.filePath("My \"Apps\" $HOME `id` it's back\\slash ;&|"));
  const QString received = dir_.filePath("received");
  // The leading dash makes the name look like an option, which is why the script puts -- before
  // it.
  const QString chosen = "-a 'b' \"c\" $d \\e %f.jpg";
  RegisterShellVerb(program);

  QProcess script;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("RECEIVED", received);
  script.setProcessEnvironment(environment);
  script.setWorkingDirectory(dir_.path());
  // The script is started directly, not through sh, so this also needs its executable bit and its
  // first line to be right.
  script.start(ShellVerbFilePaths().nautilusScript, {chosen, "second.jpg"});
  ASSERT_TRUE(script.waitForFinished(30000));
  ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  // The first line is the -- itself, the second the chosen name unchanged; second.jpg must not
  // appear.
  EXPECT_EQ(QString::fromStdString(ReadFile(received.toStdString())), "--\n" + chosen + "\n");
}

// The program's own desktop entry, which a package installs, offers it for JPEG files only.
TEST(DesktopEntry, TheProgramClaimsJpegFilesOnly) {
  QList<QByteArray> claims;
  for (const QByteArray& line :
       QByteArray::fromStdString(ReadFile(VELLUMIN_DESKTOP_ENTRY)).split('\n')) {
    if (line.startsWith("MimeType=")) claims.append(line);
  }
  // Comparing the whole list makes a missing claim fail as well as an additional MimeType line.
  EXPECT_EQ(claims, QList<QByteArray>{"MimeType=image/jpeg;"});
}

TEST_F(ShellVerbTest, ARemovalThatFailsSaysWhy) {
  // A folder in a file's place cannot be removed as a file.
  const QString menu = ShellVerbFilePaths().serviceMenu;
  // The inner folder also keeps the outer one from being empty, so it could not be removed as an
  // empty folder either.
  ASSERT_TRUE(QDir().mkpath(menu + "/inside"));
  EXPECT_TRUE(ShellVerbRegistered());
  try {
    UnregisterShellVerb();
    // Reached only if nothing was thrown; FAIL then ends the test.
    FAIL() << "no error";
  } catch (const Exception& error) {
    // Only the start is compared, up to the path, because the reason that follows comes from the
    // system.
    EXPECT_TRUE(QString::fromStdString(error.text()).startsWith("Cannot remove file \"" + menu))
        << error.what();
  }
}

}  // namespace
