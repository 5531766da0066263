// Names that are bytes: a name that is not UTF-8 reaches its own file, not the file whose
// name Qt's decoding makes of it (the same name with U+FFFD), through every way a name
// comes in. Each named file and its U+FFFD twin have colours of their own, so a read of
// the wrong one shows.

#include "bitmapstuff.h"
#include "codec_test_support.h"
#include "command_line.h"
#include "dialogs.h"
#include "file_io.h"
#include "file_name.h"
#include "mainwindow_fixture.h"
#include "picture_list.h"

#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TNameCase {
  const char* What;
  QByteArray Bytes;
  // How the status line and the boxes show it.
  QString Readable;
  // How the command line prints it: its bytes, each control byte and backslash escaped, so
  // that a name is one line; empty for the name's own bytes.
  QByteArray Printed;
};

const TNameCase kNames[] = {
    {"valid UTF-8", "caf\xC3\xA9.png", QStringLiteral(u"café.png"), {}},
    {"Latin-1", "caf\xE9.png", QStringLiteral("caf\\xE9.png"), {}},
    {"lone continuation bytes", "\x80\xBF.png", QStringLiteral("\\x80\\xBF.png"), {}},
    {"bytes beside a U+FFFD twin",
     "bad\xFF\xFEname.png",
     QStringLiteral("bad\\xFF\\xFEname.png"),
     {}},
    {"a newline", "two\nlines.png", QStringLiteral("two\nlines.png"), "two\\nlines.png"},
    {"control bytes and a backslash", "a\tb\r\x1B\\c.png", QStringLiteral("a\tb\r\x1B\\c.png"),
     "a\\tb\\r\\x1B\\\\c.png"},
};

// What the command line prints for the file of the name in the folder.
QByteArray Printed(const QByteArray& folder, const TNameCase& name) {
  return folder + '/' + (name.Printed.isEmpty() ? name.Bytes : name.Printed);
}

void PrintTo(const TNameCase& name, std::ostream* out) { *out << name.What; }

// The file system's side, in bytes, as another program sees it.
bool WriteRaw(const QByteArray& path, const QByteArray& data) {
  const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return false;
  const bool written = ::write(file, data.constData(), size_t(data.size())) == data.size();
  return ::close(file) == 0 && written;
}

QByteArray ReadRaw(const QByteArray& path) {
  QByteArray data;
  const int file = ::open(path.constData(), O_RDONLY);
  if (file < 0) return data;
  char block[4096];
  for (ssize_t got; (got = ::read(file, block, sizeof block)) > 0;) data.append(block, got);
  ::close(file);
  return data;
}

bool ExistsRaw(const QByteArray& path) {
  struct stat status {};
  return ::stat(path.constData(), &status) == 0;
}

// QTemporaryDir takes the names through Qt's decoding and would leave these behind.
void RemoveEntries(const QString& folder) {
  for (const QString& entry : FolderEntries(folder))
    ::unlink(FileNameBytes(PathInFolder(folder, entry)).constData());
}

QByteArray Png(QRgb colour) {
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(colour);
  return EncodedByQt(image, "PNG");
}

QRgb CornerOf(const QByteArray& file) { return QImage::fromData(file).pixel(0, 0) | 0xFF000000; }

// The name with its extension replaced, in bytes.
QByteArray WithExtension(const QByteArray& name, const QByteArray& extension) {
  return name.left(name.lastIndexOf('.')) + extension;
}

class FileNames : public MainWindowTest, public ::testing::WithParamInterface<TNameCase> {
 protected:
  static constexpr QRgb kOwn = qRgb(200, 30, 30);
  static constexpr QRgb kTwin = qRgb(30, 30, 200);

  void SetUp() override {
    MainWindowTest::SetUp();
    FFolder = FileNameBytes(Folder.path());
    FBytes = FFolder + '/' + GetParam().Bytes;
    FName = FileNameFromBytes(FBytes);
    ASSERT_TRUE(WriteRaw(FBytes, Png(kOwn)));
    // The name Qt's decoding makes of it; for a valid name that is the name itself.
    FTwin = FFolder + '/' + LossyName(FileNameFromBytes(GetParam().Bytes)).toUtf8();
    if (FTwin != FBytes) {
      ASSERT_TRUE(WriteRaw(FTwin, Png(kTwin)));
    }
  }

  void TearDown() override {
    RemoveEntries(Folder.path());
    MainWindowTest::TearDown();
  }

  int RunCommand(std::vector<QByteArray> arguments) {
    arguments.insert(arguments.begin(), "lumeno");
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return RunCommandLine(int(arguments.size()), argv.data());
  }

  QByteArray FFolder, FBytes, FTwin;
  QString FName;
};

TEST_P(FileNames, GoBackToTheirOwnBytesAndShowReadably) {
  EXPECT_EQ(FileNameBytes(FileNameFromBytes(GetParam().Bytes)), GetParam().Bytes);
  EXPECT_EQ(ReadableName(FileNameFromBytes(GetParam().Bytes)), GetParam().Readable);
  EXPECT_EQ(NameFromReadable(GetParam().Readable), FileNameFromBytes(GetParam().Bytes));
}

TEST_P(FileNames, LoadReadsTheNamedFile) {
  EXPECT_EQ(LoadBitmapFromFile(FName)->Image().pixel(0, 0) | 0xFF000000, kOwn);
  EXPECT_TRUE(IsFile(FName));
}

TEST_P(FileNames, TheFolderScanListsTheNameThatReachesTheFile) {
  QStringList listed;
  AddFolderImages(FileNameFromBytes(FFolder), listed);
  EXPECT_TRUE(listed.contains(FName)) << listed.join(' ').toStdString();
  for (const QString& name : listed) EXPECT_TRUE(ExistsRaw(FileNameBytes(name)));
}

TEST_P(FileNames, StartUpArgumentsKeepTheirBytes) {
  QByteArray program("lumeno"), relative = GetParam().Bytes;
  char* argv[] = {program.data(), relative.data(), nullptr};
  const QStringList names =
      StartUpNames(*WindowRunNames(ArgumentNames(2, argv).mid(1)), FileNameFromBytes(FFolder));
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(FileNameBytes(names[0]), FBytes);
}

TEST_P(FileNames, MarkWritesTheNumberedSiblingOfTheNamedFile) {
  const QByteArray mark = FFolder + "/logo.png";
  QImage logo(4, 4, QImage::Format_RGB32);
  logo.fill(qRgb(0, 255, 0));
  ASSERT_TRUE(logo.save(FileNameFromBytes(mark)));
  testing::internal::CaptureStdout();
  const int exitCode = RunCommand({"--mark", mark, "--no-key", "--size", "4px", FBytes});
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(exitCode, 0);
  const QByteArray written = WithExtension(FBytes, "[1].png");
  // Printed as bytes, so that a shell gets the file back.
  EXPECT_EQ(printed, (WithExtension(Printed(FFolder, GetParam()), "[1].png") + '\n').toStdString());
  EXPECT_EQ(CornerOf(ReadRaw(written)), kOwn);
  EXPECT_FALSE(ExistsRaw(WithExtension(FTwin, "[1].png")) && FTwin != FBytes);
}

TEST_P(FileNames, ConvertReadsAndWritesTheNamedFiles) {
  const QByteArray output = WithExtension(FBytes, ".out.bmp");
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunCommand({"--convert", FBytes, output}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            (WithExtension(Printed(FFolder, GetParam()), ".out.bmp") + '\n').toStdString());
  EXPECT_EQ(CornerOf(ReadRaw(output)), kOwn);
}

TEST_P(FileNames, ADropOfTheFilesUrlLoadsItAndTheStatusLineShowsItReadably) {
  // A file manager writes the name's bytes percent-encoded.
  const QUrl url = QUrl::fromEncoded("file://" + FBytes.toPercentEncoding("/"));
  ASSERT_EQ(DropUrls({url}), Qt::CopyAction);
  EXPECT_EQ(Window->CurrentFile, FName);
  EXPECT_EQ(Pixel(0, 0) | 0xFF000000, kOwn);
  EXPECT_TRUE(Status().endsWith(ReadableName(FName))) << Status().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Names, FileNames, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<TNameCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// Qt's file dialogs list a name with bytes that are not UTF-8 with U+FFFD in their place,
// and no one types such a byte; the answer is taken back to the file where that is sure.
TEST(DialogAnswers, ReachTheFileTypedAsShownOrChosenWhereNoOtherLooksTheSame) {
  QTemporaryDir folder;
  const QByteArray bytes = FileNameBytes(folder.path());
  for (const QByteArray& name :
       {QByteArray("bad\xFF.png"), QByteArray("one\xFE.png"), QByteArray("two\xFD.png"),
        QByteArray("two\xFC.png"), QByteArray("twin\xFB.png"), QByteArray("twin\xEF\xBF\xBD.png")})
    ASSERT_TRUE(WriteRaw(bytes + '/' + name, "x"));
  const QString in = folder.path() + '/';
  const struct {
    QString Answer, Meant;
  } cases[] = {
      {in + "bad\\xFF.png", FileNameFromBytes(bytes + "/bad\xFF.png")},  // typed as shown
      {in + "new\\xE9.png", FileNameFromBytes(bytes + "/new\xE9.png")},  // a new name typed
      {in + QStringLiteral("one\uFFFD.png"),
       FileNameFromBytes(bytes + "/one\xFE.png")},  // chosen from the list
      {in + QStringLiteral("two\uFFFD.png"),
       in + QStringLiteral("two\uFFFD.png")},  // two look the same: cannot be told
      {in + QStringLiteral("twin\uFFFD.png"),
       in + QStringLiteral("twin\uFFFD.png")},  // the U+FFFD name itself exists
      {in + "plain.png", in + "plain.png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileNameBytes(NameMeantInDialog(c.Answer)), FileNameBytes(c.Meant))
        << ReadableName(c.Answer).toStdString();
  RemoveEntries(folder.path());
}

// Bytes that are no UTF-8 in every way a sequence can fail to be one.
TEST(FileNameBytes, EveryMalformedSequenceComesBackAsItWas) {
  const QByteArray names[] = {
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // an encoded surrogate
      "\xE2\x82",          // cut short
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF0\x9F\x98\x80",  // valid: outside the basic plane
      "a\xFF/b\xFE",       // in two components
  };
  for (const QByteArray& name : names) {
    const QString decoded = FileNameFromBytes(name);
    EXPECT_EQ(FileNameBytes(decoded), name) << name.toHex().toStdString();
    EXPECT_EQ(decoded.contains(QChar(u'/')), name.contains('/'));
  }
  EXPECT_EQ(FileNameFromBytes("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(ReadableName(FileNameFromBytes("\xC0\xAF")), QStringLiteral("\\xC0\\xAF"));
}

// A list of names is split by lines, or by NULs when it holds one, and keeps each name's
// bytes: a line break or a byte that is no UTF-8 stays in the name.
TEST(FileNameBytes, AListOfNamesIsSplitByLinesOrByNuls) {
  using namespace std::string_literals;
  const struct {
    std::string List;
    std::vector<std::string> Names;
  } cases[] = {
      {"", {}},
      {"a.jpg\nb c.png\n", {"a.jpg", "b c.png"}},
      {"a.jpg\n\nb.png", {"a.jpg", "b.png"}},
      {"two\nlines.jpg\0b.png\0"s, {"two\nlines.jpg", "b.png"}},
      {"\0only.jpg"s, {"only.jpg"}},
      {"bad\xFF.jpg\r\n", {"bad\xFF.jpg\r"}},
  };
  for (const auto& c : cases) {
    QStringList expected;
    for (const std::string& name : c.Names)
      expected << FileNameFromBytes(QByteArray::fromStdString(name));
    EXPECT_EQ(NamesInList(QByteArray::fromStdString(c.List)), expected)
        << QByteArray::fromStdString(c.List).toHex().toStdString();
  }
}

}  // namespace
