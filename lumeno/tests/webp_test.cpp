/*
 * Checks WebP reading and writing against the public tools cwebp, dwebp and img2webp. For reading,
 * a generated picture is saved as PNG, turned into WebP by a tool, and decoded both here and by
 * dwebp. For writing, the encoder's file is read back by dwebp and compared byte for byte with
 * what cwebp makes of the same pixels. All the files live in a temporary folder, and the tools
 * must run in the order source, WebP, reference.
 */
#include "codec_test_support.h"
#include "codec_webp.h"
#include "file_io.h"
#include "foreign_tools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr auto Load = Decoded<TWebPImage>;

QImage Source(bool alpha) { return SmoothPicture(48, 32, alpha); }

// Files written by cwebp (lossy and lossless), each read here and compared with dwebp's reading
// of the same file, and by img2webp: an animation whose first frame is the source, losslessly.
TEST(WebPReadTest, ReadsWhatTheWebPToolsWriteAsDwebpDoes) {
  const struct {
    const char* name;
    bool alpha;
    // The -exact option keeps the colours of fully transparent pixels, which cwebp may otherwise
    // change.
    QStringList cwebp;  // empty: an animation of two frames
  } cases[] = {
      {"lossy", false, {QStringLiteral("-q"), QStringLiteral("90")}},
      {"lossless with alpha", true, {QStringLiteral("-lossless"), QStringLiteral("-exact")}},
      {"lossy with alpha", true, {QStringLiteral("-q"), QStringLiteral("80")}},
      {"animation", false, {}},
  };
  QTemporaryDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = folder.filePath(QStringLiteral("source.png"));
    const QString second = folder.filePath(QStringLiteral("second.png"));
    const QString webp = folder.filePath(QStringLiteral("picture.webp"));
    const QString reference = folder.filePath(QStringLiteral("reference.png"));
    ASSERT_TRUE(Source(c.alpha).save(source));
    if (c.cwebp.isEmpty()) {
      QImage other = Source(false);
      // The second frame is plain red, so a reader that picked the wrong frame would be far from
      // the source.
      other.fill(Qt::red);
      ASSERT_TRUE(other.save(second));
      RunTool("img2webp",
              {QStringLiteral("-lossless"), source, second, QStringLiteral("-o"), webp});
    } else {
      RunTool("cwebp", QStringList(c.cwebp)
                           << QStringLiteral("-quiet") << source << QStringLiteral("-o") << webp);
      RunTool("dwebp", {QStringLiteral("-quiet"), webp, QStringLiteral("-o"), reference});
    }
    const TWebPImage ours = Load(ReadFileBytes(webp));
    // The animation is lossless, so the source itself serves as reference and dwebp is not run for
    // it. Lossy files are compared with dwebp's reading, since they no longer equal the source.
    const QImage want = c.cwebp.isEmpty() ? Source(false) : QImage(reference);
    EXPECT_EQ(ours.Transparent(), c.alpha);
    EXPECT_EQ(ours.Image().format(), c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Both pictures are brought to one pixel format first; a channel may then differ by 1 at most.
    EXPECT_LE(Difference(ours.Image(), want.convertToFormat(ours.Image().format())).Largest, 1);
    if (c.alpha) {
      EXPECT_EQ(qAlpha(ours.Image().pixel(40, 3)), qAlpha(want.pixel(40, 3)));
    }
  }
}

TEST(WebPReadTest, RejectsDamagedFilesWithTheReason) {
  TBitmap bitmap;
  bitmap.SetImage(Source(false));
  TWebPImage written;
  written.Encode(bitmap, 90);
  const QByteArray good = written.Data();
  // In a simple lossy file the frame's width sits in 14 bits at offsets 26 and 27, low byte first.
  // FF 3F makes it 16383 instead of 48, far more than the data describes.
  ExpectRejected<TWebPImage>({
      {"empty", QByteArray(), "truncated"},
      {"text", QByteArray("this is no picture at all"), "damaged"},
      {"cut short", good.left(good.size() / 2), ""},
      {"too large", WithByte(WithByte(good, 26, char(0xFF)), 27, char(0x3F)), ""},
  });
}

TEST(WebPWriteTest, WritesLossyAtTheQualityWithoutAlphaThatDwebpReadsBack) {
  QTemporaryDir folder;
  TBitmap bitmap;
  bitmap.SetImage(Source(false));
  TWebPImage webp;
  webp.Encode(bitmap, 90);
  const QString name = folder.filePath(QStringLiteral("out.webp"));
  webp.SaveToFile(name);
  const QByteArray bytes = ReadFileBytes(name);
  EXPECT_TRUE(bytes.startsWith("RIFF"));
  // The form type and the first chunk's name, whose trailing space belongs to it. A file with an
  // alpha chunk would start with the extended header VP8X instead.
  EXPECT_EQ(bytes.mid(8, 8), QByteArray("WEBPVP8 ")) << "a simple lossy file, no alpha chunk";
  const QString reference = folder.filePath(QStringLiteral("back.png"));
  RunTool("dwebp", {QStringLiteral("-quiet"), name, QStringLiteral("-o"), reference});
  const TDifference difference = Difference(QImage(reference), Source(false));
  // Lossy coding changes the pixels, so the average difference is limited instead of asking for
  // equality.
  EXPECT_LT(difference.Mean, 3.0);
  // Quality 90 against cwebp's own at 90 on the same pixels: the same encoder settings.
  const QString source = folder.filePath(QStringLiteral("source.png"));
  const QString cwebp = folder.filePath(QStringLiteral("cwebp.webp"));
  ASSERT_TRUE(Source(false).save(source));
  RunTool("cwebp", {QStringLiteral("-quiet"), QStringLiteral("-q"), QStringLiteral("90"), source,
                    QStringLiteral("-o"), cwebp});
  // Equal bytes need the tool and the linked library to encode alike, so a mismatch may also come
  // from differing libwebp builds.
  EXPECT_EQ(bytes, ReadFileBytes(cwebp));
  // A bitmap without pixels is an error, not an empty file.
  EXPECT_THROW(TWebPImage().Encode(TBitmap(), 90), EInvalidOperation);
}

}  // namespace
