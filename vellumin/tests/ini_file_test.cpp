/*
 * Checks how settings are parsed, looked up, written back and located. Integer parsing is tested
 * on plain strings; the fixture tests put an ini file into a folder of their own, drive TIniFile
 * over it and compare the values or the file's exact text. Edits go through the Write calls and
 * then UpdateFile, which is where a failure to store them shows. The last test builds small
 * program folders and asks which settings path each one gets.
 */
#include "ini_file.h"
#include "errors.h"
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

TEST(ParseIniInteger, DecimalAndHexadecimal) {
  const struct {
    const char* text;
    // An empty value means the text is refused as a whole: 12px gives nothing, not 12. Hexadecimal
    // text may fill 32 bits, so $FFFFFFFF wraps to -1, while 4294967296, which is 2 to the power
    // 32, has no value.
    std::optional<int> value;
  } cases[] = {
      {"40", 40},         {" 120 ", 120},    {"-7", -7},  {"$1F", 31}, {"0x1f", 31},
      {"0X10", 16},       {"$FFFFFFFF", -1}, {"", {}},    {"abc", {}}, {"12px", {}},
      {"4294967296", {}}, {"$", {}},         {"1.5", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseIniInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

class IniFileTest : public ::testing::Test {
 protected:
  QString path() const { return dir_.filePath("vellumin.ini"); }
  QTemporaryDir dir_;
};

TEST_F(IniFileTest, MissingKeysAndNonNumbersGiveTheDefault) {
  WriteFile(path().toStdString(), "[section]\nSplit=abc\nShow=0\nBackup=5\n");
  const TIniFile ini(path());
  // The file spells the section in lower case, so these reads also check that names match without
  // regard to case.
  EXPECT_EQ(ini.ReadInteger("Section", "Split", 40), 40);
  EXPECT_EQ(ini.ReadInteger("Section", "Missing", 7), 7);
  EXPECT_FALSE(ini.ReadBool("Section", "Show", true));
  // A number other than 1 counts as true as well: Backup is 5.
  EXPECT_TRUE(ini.ReadBool("SECTION", "backup", false));
  EXPECT_TRUE(ini.ReadBool("Other", "Show", true));
}

TEST_F(IniFileTest, WritingKeepsOtherSectionsKeysAndComments) {
  WriteFile(path().toStdString(),
            "; user notes\n[Other]\nKeep=me\n\n[Section]\nShow=1\nExtra=yes\n\n[Last]\nA=1\n");
  TIniFile ini(path());
  // Split is new and goes behind the section's last key, ahead of the blank line; Show changes in
  // place; the unknown section lands at the end of the file.
  ini.WriteInteger("Section", "Split", 77);
  ini.WriteBool("Section", "Show", false);
  ini.WriteBool("New", "Flag", true);
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path().toStdString()),
            "; user notes\n[Other]\nKeep=me\n\n[Section]\nShow=0\nExtra=yes\nSplit=77\n\n"
            "[Last]\nA=1\n[New]\nFlag=1\n");
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenSaysSo) {
  // A plain file stands where the path needs a folder, which makes the write fail for root too,
  // unlike a permission bit.
  WriteFile(dir_.filePath("blocker").toStdString(), "a file where a folder should be");
  TIniFile ini(dir_.filePath("blocker/vellumin.ini"));
  ini.WriteInteger("Section", "Split", 1);
  try {
    ini.UpdateFile();
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.text(),
              "Unable to write to " + dir_.filePath("blocker/vellumin.ini").toStdString());
  }
}

// Beside the program only in a copy that says it is portable; an installed program (its folder
// writable, as /usr/bin is for root, or not) keeps them in the user's config folder.
TEST_F(IniFileTest, SettingsLiveBesideAPortableProgramElseInTheConfigFolder) {
  qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
  const QString config = dir_.filePath("config/vellumin/vellumin.ini");
  ASSERT_TRUE(QDir().mkpath(dir_.filePath("prefix/bin")));
  ASSERT_TRUE(QDir().mkpath(dir_.filePath("read-only/bin")));
  ASSERT_TRUE(QFile::setPermissions(dir_.filePath("read-only/bin"),
                                    QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  ASSERT_TRUE(QDir().mkpath(dir_.filePath("portable-copy")));
  WriteFile(dir_.filePath("portable-copy/portable").toStdString(), "");
  const struct {
    const char* program;
    QString settings;
  } cases[] = {
      {"prefix/bin/vellumin", config},
      {"read-only/bin/vellumin", config},
      {"missing-folder/vellumin", config},
      {"portable-copy/vellumin", dir_.filePath("portable-copy/vellumin.ini")},
  };
  // The program paths name no existing files, so the folder around them has to decide.
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsFilePath(dir_.filePath(c.program)), c.settings) << c.program;
  }
  qunsetenv("XDG_CONFIG_HOME");
  // The build tree is a portable copy of its own.
  EXPECT_TRUE(QFileInfo::exists(QFileInfo(VELLUMIN_PROGRAM).absolutePath() + "/portable"));
}

}  // namespace
