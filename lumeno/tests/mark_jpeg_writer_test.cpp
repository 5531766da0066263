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
  job.Place = [](QSize) { return QRect(0, 0, 8, 8); };
  return job;
}

// Notes heard from the writer.
struct Notes {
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

}  // namespace
