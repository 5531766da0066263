#include "shell_verb.h"
#include "errors.h"
#include "fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

// Reads an Exec value back as a desktop environment does: string escapes first, then the quoting
// of arguments, then the field codes. A field code comes back as itself.
QStringList ParseExec(const QString& value) {
  QString unescaped;
  for (qsizetype i = 0; i < value.size(); ++i) {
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
      if (c == '"') {
        inQuotes = false;
      } else if (c == '\\' && i + 1 < unescaped.size() &&
                 QString("\"`$\\").contains(unescaped[i + 1])) {
        current += unescaped[++i];
      } else {
        current += c;
      }
    } else if (c == ' ') {
      if (hasArg) args.append(current);
      current.clear();
      hasArg = false;
    } else if (c == '"') {
      inQuotes = hasArg = true;
    } else {
      EXPECT_FALSE(QString("\t\n'\\><~|&;$*?#()`").contains(c)) << "unquoted reserved character";
      current += c;
      hasArg = true;
    }
  }
  EXPECT_FALSE(inQuotes);
  if (hasArg) args.append(current);
  for (QString& arg : args) {
    if (arg != QLatin1String("%f")) arg.replace(QLatin1String("%%"), QLatin1String("%"));
  }
  return args;
}

TEST(DesktopExecCommand, NoCharacterOfThePathChangesTheCommand) {
  const QString paths[] = {
      "/usr/bin/vellumin",
      "/opt/My Apps/vellumin",
      "/tmp/a \"b\" $HOME `id` \\ back %f 100% ;&|<>*?#()~ 'q'\nnew\tline\r/vellumin",
      "/tmp/%%u/\\\\s/\\n",
  };
  for (const QString& path : paths) {
    const QString exec = DesktopExecCommand(path);
    EXPECT_FALSE(exec.contains('\n') || exec.contains('\t') || exec.contains('\r'));
    EXPECT_EQ(ParseExec(exec), (QStringList{path, "%f"})) << exec.toStdString();
  }
}

class ShellVerbTest : public ::testing::Test {
 protected:
  void SetUp() override { qputenv("XDG_DATA_HOME", dir_.path().toUtf8()); }
  void TearDown() override { qunsetenv("XDG_DATA_HOME"); }
  QTemporaryDir dir_;
};

TEST_F(ShellVerbTest, RegisteringWritesTheEntryAndTheServiceMenu) {
  EXPECT_FALSE(ShellVerbRegistered());
  RegisterShellVerb("/opt/vellumin/bin/vellumin");
  EXPECT_TRUE(ShellVerbRegistered());
  EXPECT_EQ(ShellVerbDesktopEntryPath(), dir_.filePath("applications/vellumin-annotra.desktop"));

  QSettings entry(ShellVerbDesktopEntryPath(), QSettings::IniFormat);
  entry.beginGroup("Desktop Entry");
  EXPECT_EQ(entry.value("Name").toString(), "Edit Annotra");
  EXPECT_EQ(entry.value("Type").toString(), "Application");
  const QByteArray entryText = ReadFile(ShellVerbDesktopEntryPath());
  EXPECT_TRUE(entryText.contains("\nMimeType=application/octet-stream;text/plain;\n"));
  EXPECT_TRUE(entryText.contains("\nExec=\"/opt/vellumin/bin/vellumin\" %f\n"));

  const QString menu = dir_.filePath("kio/servicemenus/vellumin-annotra.desktop");
  EXPECT_EQ(ShellVerbServiceMenuPath(), menu);
  const QByteArray menuText = ReadFile(menu);
  EXPECT_TRUE(menuText.contains("\nMimeType=all/allfiles;\n"));
  EXPECT_TRUE(menuText.contains("\nName=Edit Annotra\n"));
  EXPECT_TRUE(menuText.contains("\nExec=\"/opt/vellumin/bin/vellumin\" %f\n"));
  EXPECT_TRUE(QFileInfo(menu).isExecutable());

  UnregisterShellVerb();
  EXPECT_FALSE(ShellVerbRegistered());
  EXPECT_FALSE(QFileInfo::exists(menu));
}

// The desktop's own launcher runs the registered command: the program at an awkward path gets the
// chosen file, itself awkward, as its one argument. (GLib cannot load an entry whose program path
// holds a "%", however it is written, so the path here has none; the parse above covers it.)
TEST_F(ShellVerbTest, TheDesktopLauncherStartsTheProgramWithTheFile) {
  if (!HasTool("gio")) GTEST_SKIP() << "gio is not installed";
  const QString folder = dir_.filePath("My \"Apps\" $HOME `id` back\\slash ;&|");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = folder + "/vellumin";
  const QString received = dir_.filePath("received");
  WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$RECEIVED\"\n");
  ASSERT_TRUE(
      QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString chosen = dir_.filePath("a 'b' \"c\" $d \\e %f.jpg");
  WriteFile(chosen, "x");
  RegisterShellVerb(program);

  QProcess gio;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("RECEIVED", received);
  gio.setProcessEnvironment(environment);
  gio.start("gio", {"launch", ShellVerbDesktopEntryPath(), chosen});
  ASSERT_TRUE(gio.waitForFinished(30000));
  ASSERT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
  QElapsedTimer timer;  // gio returns once the program is started, not when it has ended
  timer.start();
  while (ReadFile(received).isEmpty() && timer.elapsed() < 10000) QThread::msleep(10);
  EXPECT_EQ(QString::fromUtf8(ReadFile(received)), program + "\n" + chosen + "\n");
}

TEST_F(ShellVerbTest, ARemovalThatFailsSaysWhy) {
  // A folder in the entry's place cannot be removed as a file.
  ASSERT_TRUE(QDir().mkpath(ShellVerbDesktopEntryPath() + "/inside"));
  EXPECT_TRUE(ShellVerbRegistered());
  try {
    UnregisterShellVerb();
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_TRUE(error.text().startsWith("Cannot remove file \"" + ShellVerbDesktopEntryPath()))
        << error.what();
  }
}

}  // namespace
