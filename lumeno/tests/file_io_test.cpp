// Reading and writing files by name: the atomic write's guarantees and a new file that
// never replaces one.

#include "file_io.h"

#include "file_name.h"
#include "types.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test works in a temporary folder that lives as long as its fixture, and runs the file
// functions against the real file system. What one call saves is read back by name, and Files()
// then shows whether anything else was left, hidden entries included. Failures go through
// MessageOf, which turns the expected kind of exception into its text, while another kind escapes
// and fails the test. Steps within a test build on the files that earlier steps left.
class FileIo : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return FDir.filePath(name); }
  // QDir sorts by name unless told otherwise, so a test can compare the whole list.
  QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden); }
  template <class Error>
  QString MessageOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Error& error) {
      return error.Message();
    }
    // Empty means that nothing was thrown, so a comparison with an expected message fails then
    // too.
    return {};
  }
  QTemporaryDir FDir;
};

TEST_F(FileIo, TheAtomicWriteKeepsPermissionsFollowsLinksAndLeavesNothingWhenItFails) {
  const QString target = Path("a.bin");
  SaveBytesToFile(target, "old");
  // 0640 is neither the usual 0644 of a new file nor the 0600 of a private temporary one, so a
  // mode that was not carried over shows.
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
  SaveBytesToFile(target, "new");
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileBytes(target), "new");

  // A link is written where it points and stays a link.
  ASSERT_TRUE(QFile::link(target, Path("link.bin")));
  SaveBytesToFile(Path("link.bin"), "through");
  EXPECT_TRUE(QFileInfo(Path("link.bin")).isSymLink());
  EXPECT_EQ(ReadFileBytes(target), "through");

  // A writer that fails halfway leaves the old file as it was and no temporary one.
  EXPECT_THROW(SaveStreamToFile(target,
                                [](TFileStream& stream) {
                                  stream.Write("half", 4);
                                  // Flushed first, so that the failure comes after bytes have left
                                  // the stream, not while they are still held in it.
                                  stream.Flush();
                                  throw EInvalidGraphic(QStringLiteral("broken"));
                                }),
               EInvalidGraphic);
  EXPECT_EQ(ReadFileBytes(target), "through");
  EXPECT_EQ(Files(), (QStringList{"a.bin", "link.bin"}));
}

// Around the reading block's size, and a file whose size says nothing (as /proc's do).
TEST_F(FileIo, ReadsEveryByteWhateverTheSizeSays) {
  for (const qsizetype size : {0, 1, 65535, 65536, 65537, 300001}) {
    QByteArray bytes(size, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes; i / 256 shifts each run by one, so byte 0 is 0 but byte
    // 256 is 1.
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 256);
    SaveBytesToFile(Path("sized.bin"), bytes);
    EXPECT_EQ(ReadFileBytes(Path("sized.bin")), bytes) << size;
  }
  QFile status(QStringLiteral("/proc/self/status"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  // Only the start is compared, because the kernel makes this text anew for each reading and later
  // values may differ.
  EXPECT_EQ(ReadFileBytes(status.fileName()).left(5), status.readAll().left(5));
}

TEST_F(FileIo, FailuresNameTheFileAndTheReason) {
  QDir().mkpath(Path("folder"));
  const QString missing = Path("none/x.bin");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadFileBytes(Path("folder")); }),
            "Cannot open file \"" + Path("folder") + "\". Is a directory");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadFileBytes(missing); }),
            "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { SaveBytesToFile(Path("folder"), "x"); }),
            "Cannot create file \"" + Path("folder") + "\". Is a directory");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { SaveBytesToFile(missing, "x"); }),
            "Cannot create file \"" + missing + "\". No such file or directory");
}

TEST_F(FileIo, ANewFileNeverReplacesOneThatAppearedWhileItWasWritten) {
  struct Case {
    bool Appears;
    // What nextName gives for the name taken.
    QString Next;
    QString Result, Error;
  };
  // In order: the name stays free; it is taken and another is offered; it is taken and the same
  // one is offered again, which must end in an error instead of endless tries.
  const Case cases[] = {
      {false, {}, Path("n.png"), {}},
      {true, Path("n[2].png"), Path("n[2].png"), {}},
      {true, Path("n.png"), {}, "Cannot create file \"" + Path("n.png") + "\". It exists"},
  };
  for (const Case& c : cases) {
    // The cases share one folder, so a file left by the last case would make the name taken from
    // the start.
    for (const QString& name : Files()) QFile::remove(Path(name));
    QStringList taken;
    QString result, error;
    try {
      result = WriteNewFile(
          Path("n.png"),
          [&](const QString& scratch) {
            // The scratch name keeps the extension that chooses the format.
            EXPECT_TRUE(scratch.endsWith(".png"));
            // Written from inside the callback, after WriteNewFile has begun, as another program
            // might do it.
            if (c.Appears) SaveBytesToFile(Path("n.png"), "theirs");
            SaveBytesToFile(scratch, "ours");
          },
          [&](const QString& name) {
            // Records each request for another name: none while the name is free, exactly one once
            // it is taken, even when the answer is of no use.
            taken << name;
            return c.Next;
          });
    } catch (const EFCreateError& failure) {
      error = failure.Message();
    }
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(taken, c.Appears ? QStringList{Path("n.png")} : QStringList());
    EXPECT_EQ(ReadFileBytes(Path("n.png")), c.Appears ? "theirs" : "ours");
    if (!c.Result.isEmpty()) {
      EXPECT_EQ(ReadFileBytes(c.Result), "ours");
    }
    for (const QString& name : Files()) EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
  }
}

TEST_F(FileIo, AWritersFailureNamesTheMeantFileNotTheScratchOne) {
  const QString meant = Path("none/n.png");
  const QString message = MessageOf<EFCreateError>([&] {
    // The path lies below the scratch name, which is no folder, so the save fails with a message
    // holding the scratch name; WriteNewFile must put the wanted name in its place.
    WriteNewFile(
        Path("n.png"), [&](const QString& scratch) { SaveBytesToFile(scratch + "/x", "x"); },
        [](const QString& name) { return name; });
  });
  EXPECT_TRUE(message.startsWith("Cannot create file \"" + Path("n.png") + "/x\"."))
      << message.toStdString();
  // Any kind of failure, e.g. an encoder out of memory, keeps its kind.
  EXPECT_EQ(MessageOf<EInvalidOperation>([&] {
              WriteNewFile(
                  Path("n.png"),
                  [](const QString& scratch) {
                    throw EInvalidOperation("Cannot save \"" + scratch + "\": not enough memory");
                  },
                  [](const QString& name) { return name; });
            }),
            "Cannot save \"" + Path("n.png") + "\": not enough memory");
  EXPECT_TRUE(Files().isEmpty());
}

// Pieces below and above the stream's block of 1 MiB, spans of one array that join, and a
// write that the file size limit stops in the middle of a piece.
TEST_F(FileIo, BytesInPiecesAreWrittenInOrderOrNotAtAll) {
  QByteArray large(3 << 20, Qt::Uninitialized);
  for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 13 + i / 4096);
  TBytePieces pieces;
  pieces.Append(large, 0, 10);
  pieces.Append(QByteArray("small"));
  pieces.Append(large, 10, 2 << 20);
  pieces.Append(large, (2 << 20) + 10, 5);  // goes on from the span before
  pieces.Append(QByteArray(1 << 20, 'x'));
  pieces.Append(large, 100, 0);
  // The same array again, but not where the last span ended, so it must not join that one.
  pieces.Append(large, 7, 1);
  const QByteArray expected = large.left(10) + "small" + large.mid(10, (2 << 20) + 5) +
                              QByteArray(1 << 20, 'x') + large.mid(7, 1);
  EXPECT_EQ(pieces.Size(), expected.size());
  EXPECT_EQ(pieces.Joined(), expected);
  const QString target = Path("pieces.bin");
  SaveBytesToFile(target, pieces);
  EXPECT_EQ(ReadFileBytes(target), expected);

  SaveBytesToFile(target, "old");
  rlimit limit{}, stopped{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit is lowered; with the hard one kept, the process may raise it again
  // afterwards.
  stopped = limit;
  // That is 1572864 bytes; the third piece covers bytes 15 to 2097167 of the output.
  stopped.rlim_cur = 3 << 19;  // within the third piece
  // By default this signal ends the process; ignored, it lets the write fail with an error that
  // can be reported.
  const auto oldAction = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &stopped), 0);
  // The limit holds for the whole process, so only the save runs under it and the checks wait
  // until it is lifted.
  const QString message = MessageOf<EFCreateError>([&] { SaveBytesToFile(target, pieces); });
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldAction);
  EXPECT_EQ(message, "Cannot create file \"" + target + "\". File too large");
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(Files(), QStringList{"pieces.bin"});
}

TEST_F(FileIo, MakeFoldersMakesEachMissingFolderByItsBytes) {
  const QByteArray top = FileNameBytes(FDir.path()) + "/caf\xE9";
  const QString nested = FileNameFromBytes(top + "/\xFF/deep");
  EXPECT_TRUE(MakeFolders(nested));
  EXPECT_TRUE(MakeFolders(nested));  // there already
  struct stat status {};
  // Asked with the raw bytes, past Qt's decoding, so a folder made under a U+FFFD name would not
  // be found.
  ASSERT_EQ(::stat((top + "/\xFF/deep").constData(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  SaveBytesToFile(Path("a.bin"), "x");
  // A plain file stands where a parent folder is needed, so nothing can be made below it.
  EXPECT_FALSE(MakeFolders(Path("a.bin") + "/sub"));
  // QTemporaryDir cannot remove names that are not UTF-8.
  for (const QByteArray& folder : {top + "/\xFF/deep", top + "/\xFF", top})
    EXPECT_EQ(::rmdir(folder.constData()), 0);
}

}  // namespace
