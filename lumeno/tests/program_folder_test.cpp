// Where the program keeps default.png: beside itself only in a portable copy (its folder holds a
// file named "portable"), else in the user's configuration folder, whoever runs it and whether
// or not the program's folder is writable.

#include "program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace {

// Sets an environment variable (or unsets it, for nullopt) for the life of the object.
class EnvironmentSetting {
 public:
  EnvironmentSetting(const char* name, const std::optional<QByteArray>& value)
      : FName(name), FWasSet(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  ~EnvironmentSetting() {
    if (FWasSet)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  const char* FName;
  bool FWasSet;
  QByteArray FOld;
};

void Touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

struct FolderCase {
  const char* what;
  bool portable;          // the program's folder holds a file named "portable"
  bool readOnly;          // the program's folder is not writable
  bool portableIsFolder;  // "portable" is a folder, not a file
  bool expectBeside;
};

TEST(ProgramFolder, IsBesideTheProgramOnlyInAPortableCopy) {
  const FolderCase cases[] = {
      {"an installed program (a prefix the user or root may write)", false, false, false, false},
      {"an installed program in a folder nobody writes", false, true, false, false},
      {"a portable copy", true, false, false, true},
      {"a portable copy on read-only media", true, true, false, true},
      {"a folder named portable is no mark", false, false, true, false},
  };
  for (const FolderCase& c : cases) {
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("usr/bin/"));
    ASSERT_TRUE(QDir().mkpath(bin));
    if (c.portable) Touch(bin + QStringLiteral("portable"));
    if (c.portableIsFolder) {
      ASSERT_TRUE(QDir().mkpath(bin + QStringLiteral("portable")));
    }
    if (c.readOnly) {
      ASSERT_EQ(::chmod(QFile::encodeName(bin).constData(), 0555), 0);
    }
    const EnvironmentSetting config("XDG_CONFIG_HOME",
                                    root.filePath(QStringLiteral("config")).toUtf8());

    EXPECT_EQ(ProgramFolderFor(bin),
              c.expectBeside ? bin : root.filePath(QStringLiteral("config/lumeno/")))
        << c.what;
    ::chmod(QFile::encodeName(bin).constData(), 0755);
  }
}

TEST(ProgramFolder, TheConfigurationFolderFollowsXdgAndFallsBackToHome) {
  QTemporaryDir home;
  const EnvironmentSetting homeSetting("HOME", home.path().toUtf8());
  const QString viaHome = home.filePath(QStringLiteral(".config/lumeno/"));
  const struct {
    std::optional<QByteArray> xdgConfigHome;
    QString expected;
  } cases[] = {
      {QByteArray("/somewhere/config"), QStringLiteral("/somewhere/config/lumeno/")},
      {QByteArray("/somewhere/config/"), QStringLiteral("/somewhere/config/lumeno/")},
      {std::nullopt, viaHome},
      {QByteArray(""), viaHome},
      // A relative path is invalid in XDG_CONFIG_HOME and is ignored.
      {QByteArray("relative/config"), viaHome},
  };
  for (const auto& c : cases) {
    const EnvironmentSetting config("XDG_CONFIG_HOME", c.xdgConfigHome);
    EXPECT_EQ(ProgramFolderFor(QStringLiteral("/usr/bin/")), c.expected)
        << c.xdgConfigHome.value_or("(unset)").toStdString();
  }
}

// The build writes the mark into the build tree's program folder, where the tests run too, so
// a program run from the build tree keeps its files beside itself.
TEST(ProgramFolder, TheBuildTreeIsAPortableCopy) {
  SetProgramFolderOverride({});
  const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("portable")).isFile());
  EXPECT_EQ(ProgramFolder(), folder);
}

}  // namespace
