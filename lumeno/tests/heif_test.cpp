#include "codec_heif.h"
#include "codec_test_support.h"
#include "file_io.h"
#include "foreign_tools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr auto Load = Decoded<THEIFImage>;

QImage Source(bool alpha) { return SmoothPicture(64, 48, alpha); }

// HEIC (HEVC) and AVIF (AV1) files written by heif-enc, read here and compared with
// heif-convert's reading of the same file and with the source.
TEST(HeifReadTest, ReadsHeicAndAvifAsHeifConvertDoes) {
  const struct {
    const char* name;
    bool alpha;
    QStringList options;
  } cases[] = {
      {"HEIC", false, {}},
      {"AVIF", false, {QStringLiteral("-A")}},
      {"AVIF with alpha", true, {QStringLiteral("-A")}},
  };
  QTemporaryDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = folder.filePath(QStringLiteral("source.png"));
    const QString heif = folder.filePath(QStringLiteral("picture.heif"));
    const QString reference = folder.filePath(QStringLiteral("reference.png"));
    ASSERT_TRUE(Source(c.alpha).save(source));
    RunTool("heif-enc", QStringList(c.options) << QStringLiteral("-q") << QStringLiteral("90")
                                               << source << QStringLiteral("-o") << heif);
    RunTool("heif-convert", {heif, reference});
    const THEIFImage ours = Load(ReadFileBytes(heif));
    EXPECT_EQ(ours.Transparent(), c.alpha);
    EXPECT_EQ(ours.Image().format(), c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QImage want = QImage(reference).convertToFormat(ours.Image().format());
    EXPECT_LE(Difference(ours.Image(), want).Largest, 1);
    EXPECT_LT(Difference(ours.Image(), Source(c.alpha)).Mean, 4.0);
    if (c.alpha) {
      EXPECT_NEAR(qAlpha(ours.Image().pixel(40, 3)), 255 - 160, 8);
    }
  }
}

TEST(HeifReadTest, RejectsDamagedFilesWithTheReason) {
  QTemporaryDir folder;
  const QString source = folder.filePath(QStringLiteral("source.png"));
  const QString heif = folder.filePath(QStringLiteral("picture.heic"));
  ASSERT_TRUE(Source(false).save(source));
  RunTool("heif-enc", {source, QStringLiteral("-o"), heif});
  const QByteArray good = ReadFileBytes(heif);
  ExpectRejected<THEIFImage>({
      {"empty", QByteArray(), ""},
      {"text", QByteArray("this is no picture at all"), ""},
      {"cut short", good.left(good.size() / 2), ""},
  });
}

}  // namespace
