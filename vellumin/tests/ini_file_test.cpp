/*
 * Checks how integers are parsed, how an ini file is read and rewritten, and where the settings
 * file is placed. Tests of the file class put raw bytes on disk, go through TIniFile and compare
 * values or the whole resulting file, so order and blank lines count too. Edits are followed by
 * UpdateFile before the file is read back or an error is expected. Each test gets a fresh
 * temporary folder, so no file carries over.
 */
#include "ini_file.h"
#include "errors.h"
#include "fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

TEST(ParseIniInteger, DecimalAndHexadecimal) {
  // An empty optional means the text is no number. $FFFFFFFF fills 32 bits and reads as -1, while
  // 4294967296 (2^32) needs a 33rd bit and is refused.
  const struct {
    const char* text;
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
  // The file's [section] and Backup differ in case from the names asked for, so lookups must
  // ignore case. Each ReadBool default of a present key is the opposite of the expected result, so
  // falling back to it would fail; Backup=5 shows that nonzero counts as true.
  WriteFile(path().toStdString(), "[section]\nSplit=abc\nShow=0\nBackup=5\n");
  const TIniFile ini(path());
  EXPECT_EQ(ini.ReadInteger("Section", "Split", 40), 40);
  EXPECT_EQ(ini.ReadInteger("Section", "Missing", 7), 7);
  EXPECT_FALSE(ini.ReadBool("Section", "Show", true));
  EXPECT_TRUE(ini.ReadBool("SECTION", "backup", false));
  EXPECT_TRUE(ini.ReadBool("Other", "Show", true));
}

TEST_F(IniFileTest, WritingKeepsOtherSectionsKeysAndComments) {
  WriteFile(path().toStdString(),
            "; user notes\n[Other]\nKeep=me\n\n[Section]\nShow=1\nExtra=yes\n\n[Last]\nA=1\n");
  TIniFile ini(path());
  ini.WriteInteger("Section", "Split", 77);
  ini.WriteBool("Section", "Show", false);
  ini.WriteBool("New", "Flag", true);
  ini.UpdateFile();
  // Show changes in place, Split lands after Extra but before the blank line that ends its
  // section, and the new section goes last.
  EXPECT_EQ(ReadFile(path().toStdString()),
            "; user notes\n[Other]\nKeep=me\n\n[Section]\nShow=0\nExtra=yes\nSplit=77\n\n"
            "[Last]\nA=1\n[New]\nFlag=1\n");
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenSaysSo) {
  // A regular file in the folder's place makes the path below it impossible to create, whatever
  // the user's permissions.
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

TEST_F(IniFileTest, SettingsLiveBesideAWritableProgramElseInTheConfigFolder) {
  // Only the folder has to exist: no program file is created here.
  EXPECT_EQ(SettingsFilePath(dir_.filePath("vellumin")), dir_.filePath("vellumin.ini"));
  qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
  EXPECT_EQ(SettingsFilePath(dir_.filePath("missing-folder/vellumin")),
            dir_.filePath("config/vellumin/vellumin.ini"));
  // The variable belongs to the whole process, so it is removed before other tests run; EXPECT_EQ,
  // unlike ASSERT_EQ, still reaches this line after a mismatch.
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
