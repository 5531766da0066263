#include "mark_jpeg_writer.h"

#include "bitmapstuff.h"
#include "file_io.h"
#include "foreign_tools.h"
#include "strict_jpeg.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

TMarkJob RedSquareJob() {
  TMarkJob job;
  job.Mark.Pixels = QImage(8, 8, QImage::Format_RGB32);
  job.Mark.Pixels.fill(qRgb(255, 0, 0));
  // The place ignores the picture's size, so the mark lands on pixels 0 to 7 in both directions
  // whatever the picture.
  job.Place = [](QSize) { return QRect(0, 0, 8, 8); };
  return job;
}

// Notes heard from the writer.
struct Notes {
  // Held while a note is appended, so the callback may come from another thread; the tests read
  // Heard without it, after the writer has returned or thrown.
  std::mutex Lock;
  QStringList Heard;
  TMarkedPictureWriter Writer() {
    return LosslessJpegWriter([this](const QString& note) {
      const std::lock_guard guard(Lock);
      Heard << note;
    });
  }
};

// The note comes once the full re-encode has written the copy; a file that the full decoder
// cannot read either is only a failure, not also a note that it was written.
TEST(MarkJpegWriterTest, FallsBackToTheFullReencodeWithANoteWhereAJpegCannotBeCopied) {
  QTemporaryDir folder;
  const QString twelveBit = folder.filePath("deep.jpg");
  // A 12-bit frame header: refused before any decoding, and no reader here decodes it.
  SaveBytesToFile(twelveBit, QByteArray::fromHex("ffd8ffc1000b0c0010001001011100ffd9"));
  Notes notes;
  EXPECT_THROW(notes.Writer()(twelveBit, folder.filePath("deep[1].jpg"), RedSquareJob()),
               Exception);
  EXPECT_TRUE(notes.Heard.isEmpty()) << notes.Heard.join('\n').toStdString();
  EXPECT_FALSE(QFile::exists(folder.filePath("deep[1].jpg")));

  // CMYK is not copied, but the full decoder reads it.
  const QString cmyk = folder.filePath("press.jpg");
  RunTool("/usr/bin/convert", {"-size", "16x16", "xc:orange", "-colorspace", "CMYK", cmyk});
  notes.Writer()(cmyk, folder.filePath("press[1].jpg"), RedSquareJob());
  ASSERT_EQ(notes.Heard.size(), 1);
  EXPECT_TRUE(notes.Heard[0].startsWith(cmyk));
  EXPECT_TRUE(notes.Heard[0].contains("written by a full decode")) << notes.Heard[0].toStdString();
  EXPECT_TRUE(QFile::exists(folder.filePath("press[1].jpg")));
}

TEST(MarkJpegWriterTest, WritesOtherFormatsByTheFullPathWithoutANote) {
  QTemporaryDir folder;
  const QString png = folder.filePath("photo.png"), jpeg = folder.filePath("photo.jpg");
  QImage photo(32, 24, QImage::Format_RGB32);
  photo.fill(qRgb(0, 0, 255));
  ASSERT_TRUE(photo.save(png));
  Notes notes;
  for (const QString& target : {folder.filePath("photo[1].png"), folder.filePath("photo[1].bmp")})
    notes.Writer()(png, target, RedSquareJob());
  notes.Writer()(folder.filePath("photo[1].png"), jpeg, RedSquareJob());
  EXPECT_TRUE(notes.Heard.isEmpty());
  EXPECT_EQ(StrictJpegProblems(ReadFileBytes(jpeg)), "");
  const std::unique_ptr<TBitmap> written = LoadBitmapFromFile(folder.filePath("photo[1].bmp"));
  EXPECT_EQ(written->Image().pixel(2, 2), qRgb(255, 0, 0));
  EXPECT_EQ(written->Image().pixel(20, 20), qRgb(0, 0, 255));
}

// A mark over more of the photo's blocks than pays to code one by one takes the full re-encode,
// and the note says how much it covers; a smaller one keeps the photo's coded data elsewhere.
TEST(MarkJpegWriterTest, ReencodesAJpegWhoseMarkCoversMostOfItsBlocks) {
  QTemporaryDir folder;
  const QString photo = folder.filePath("photo.jpg"), copy = folder.filePath("photo[1].jpg");
  // 4:2:0, so 16 x 16 pixels an MCU: 8 x 8 of them.
  RunTool("/usr/bin/convert",
          {"-seed", "1", "-size", "128x128", "plasma:", "-sampling-factor", "2x2", photo});
  const struct {
    QRect Mark;
    const char* Note;
  } cases[] = {
      {{0, 0, 16, 16}, ""},
      {{0, 0, 128, 64},
       ": the mark covers 50 % of the picture's blocks, written by a full decode "
       "and quality-90 encode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Note);
    TMarkJob job = RedSquareJob();
    job.Mark.Pixels = job.Mark.Pixels.scaled(c.Mark.size());
    job.Place = [&](QSize) { return c.Mark; };
    Notes notes;
    notes.Writer()(photo, copy, job);
    EXPECT_EQ(notes.Heard.join('\n'), *c.Note ? photo + c.Note : QString());
    const QImage before = LoadBitmapFromFile(photo)->Image(),
                 after = LoadBitmapFromFile(copy)->Image();
    const QRect below(0, 96, 128, 32);  // two MCU rows away from either mark
    EXPECT_EQ(after.copy(below) == before.copy(below), !*c.Note);
    EXPECT_GT(qRed(after.pixel(4, 4)), 200);  // the mark's red, coded anew either way
    EXPECT_LT(qGreen(after.pixel(4, 4)), 60);
    EXPECT_EQ(StrictJpegProblems(ReadFileBytes(copy)), "");
    ASSERT_TRUE(QFile::remove(copy));
  }
}

}  // namespace
