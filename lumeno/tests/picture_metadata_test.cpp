/*
 * Checks which metadata a written copy keeps. Most tests build a source with exiftool, write
 * copies through SavePictureByExtension or the whole command line, and read the tags back with
 * exiftool, so the program's writers are not judged by its own reader. The others call
 * CopyableMetadata and JpegSegments directly, for empty input and for the size limit of a JPEG
 * segment. What the program says on stderr about data left out is captured and compared too.
 */
#include "picture_metadata.h"
#include "bitmapstuff.h"
#include "command_line.h"
#include "file_io.h"
#include "file_name.h"
#include "foreign_tools.h"
#include "save_by_extension.h"
#include "strict_jpeg.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A phone photo as exiftool leaves it: lying on its side (orientation 6), with a thumbnail,
// a title in XMP, keywords in IPTC and a comment.
QString TaggedPhoto(const QTemporaryDir& folder) {
  QImage pixels(48, 32, QImage::Format_RGB32);
  pixels.fill(qRgb(30, 120, 200));
  const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
  const QString thumbnail = folder.filePath(QStringLiteral("thumbnail.jpg"));
  // EXPECT and not ASSERT, which gtest allows only in functions that return void; after a failure
  // the function goes on and still returns the name.
  EXPECT_TRUE(pixels.save(photo, "JPEG", 90));
  EXPECT_TRUE(pixels.scaled(12, 8).save(thumbnail, "JPEG", 90));
  // "<=" makes exiftool read the value from the named file, where "=" would store the name itself
  // as text.
  RunTool(
      "exiftool",
      {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
       QStringLiteral("-Orientation=6"), QStringLiteral("-Make=Lumeno Test Camera"),
       QStringLiteral("-ThumbnailImage<=") + thumbnail,
       QStringLiteral("-XMP-dc:Title=Harbour at dawn"), QStringLiteral("-IPTC:Keywords=harbour"),
       QStringLiteral("-Comment=taken from the pier"), photo});
  return photo;
}

// The tags exiftool reads from a file, by name.
QJsonObject TagsOf(const QString& file) {
  // -G puts the group before each name, giving keys such as "EXIF:Make", and -n keeps values as
  // numbers. The JSON is an array with one object per file, hence at(0); output that does not
  // parse ends as an empty object, in which every lookup is empty.
  const QByteArray json =
      RunTool("exiftool", {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-G"), file});
  return QJsonDocument::fromJson(json).array().at(0).toObject();
}

TEST(PictureMetadataTest, CopiesKeepWhatTheirFormatHoldsUprightAndWithoutTheThumbnail) {
  // A false flag demands that the text is absent, so a format that begins to keep it fails here
  // until its row is changed.
  const struct {
    const char* extension;
    bool keepsIptc, keepsComment;
  } cases[] = {
      {"jpg", true, true}, {"jpeg", true, true},   {"jfif", true, true},
      {"png", true, true}, {"webp", false, false}, {"tif", true, false},
  };
  QTemporaryDir folder;
  const QString photo = TaggedPhoto(folder);
  // These two checks make the later ones mean something: a source without the turn or the
  // thumbnail would let a copy pass that had merely never received them.
  ASSERT_EQ(TagsOf(photo).value("EXIF:Orientation").toInt(), 6);
  ASSERT_TRUE(TagsOf(photo).contains("EXIF:ThumbnailImage"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const QString copy = folder.filePath(QStringLiteral("copy.") + c.extension);
    const std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(photo);
    QString saved;
    SavePictureByExtension(bitmap.get(), copy, QStringLiteral(".bmp"), saved, photo);
    const QJsonObject tags = TagsOf(copy);
    EXPECT_EQ(tags.value("EXIF:Make").toString(), "Lumeno Test Camera");
    // The copy's pixels are already upright, so its tag must say 1; a 6 carried over would make
    // viewers turn the picture a second time.
    EXPECT_EQ(tags.value("EXIF:Orientation").toInt(), 1);
    EXPECT_FALSE(tags.contains("EXIF:ThumbnailImage"));
    EXPECT_EQ(tags.value("XMP:Title").toString(), "Harbour at dawn");
    // A missing key reads as an empty string, so comparing with "" checks that the tag is absent.
    EXPECT_EQ(tags.value("IPTC:Keywords").toString(), c.keepsIptc ? "harbour" : "");
    // JPEG's comment segment; exiv2 writes a PNG's comment as its description.
    const QString comment =
        tags.value("File:Comment").toString() + tags.value("PNG:Description").toString();
    // The two tags are joined, so a copy that carried the comment under both names would give the
    // text twice and fail.
    EXPECT_EQ(comment, c.keepsComment ? "taken from the pier" : "");
    // The stored 48 x 32 pixels, turned a quarter for orientation 6, are 32 wide and 48 high.
    EXPECT_EQ(tags.value("Composite:ImageSize").toString(), "32 48") << "upright";
  }
}

// Runs lumeno's command line with the arguments; gives what it printed, fails on an error.
QString RunLumeno(const QStringList& arguments) {
  // Owns the argument strings, to which argv only points, so it must outlive the call. data()
  // gives the writable, NUL-terminated text that a main-style argv needs.
  std::vector<QByteArray> bytes{"lumeno"};
  for (const QString& argument : arguments) bytes.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& argument : bytes) argv.push_back(argument.data());
  // argv ends with a null pointer as in main; the count passed below comes from bytes and leaves
  // it out.
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  // EXPECT does not return on a failure, so the capture of stdout is always ended by the next
  // line.
  EXPECT_EQ(RunCommandLine(int(bytes.size()), argv.data()), 0) << arguments.join(' ').toStdString();
  // Without its line break the printed name can be used as a path, as the HEIC test does.
  return QString::fromStdString(::testing::internal::GetCapturedStdout()).trimmed();
}

TEST(PictureMetadataTest, TheCommandLinesCopiesKeepIt) {
  QTemporaryDir folder;
  const QString photo = TaggedPhoto(folder);
  const QString copy = folder.filePath(QStringLiteral("turned.jpg"));
  RunLumeno({QStringLiteral("--rotate"), QStringLiteral("left"), photo, copy});
  const QJsonObject tags = TagsOf(copy);
  EXPECT_EQ(tags.value("EXIF:Orientation").toInt(), 1);
  EXPECT_EQ(tags.value("XMP:Title").toString(), "Harbour at dawn");
  EXPECT_EQ(tags.value("File:Comment").toString(), "taken from the pier");
  // The photo is stored 48 x 32, seen as 32 x 48, and after the turn to the left is 48 x 32 again.
  // Turning the stored pixels without heeding the tag would give 32 x 48.
  EXPECT_EQ(tags.value("Composite:ImageSize").toString(), "48 32") << "upright, then turned";
}

// heif-enc carries a JPEG's EXIF and XMP into the HEIC it makes; exiv2 cannot read them there.
TEST(PictureMetadataTest, CopiesOfAHeicPhotoKeepItsExifAndXmp) {
  QTemporaryDir folder;
  const QString heic = folder.filePath(QStringLiteral("phone.heic"));
  RunTool("heif-enc", {TaggedPhoto(folder), QStringLiteral("-o"), heic});
  ASSERT_EQ(TagsOf(heic).value("EXIF:Orientation").toInt(), 6);
  const QString logo = folder.filePath(QStringLiteral("logo.png"));
  // The logo's pixels are never set, since this test looks at tags and file structure, not at
  // colours.
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(logo));
  const QString png = folder.filePath(QStringLiteral("converted.png"));
  const QString jpeg = folder.filePath(QStringLiteral("converted.jpg"));
  RunLumeno({QStringLiteral("--convert"), heic, png});
  RunLumeno({QStringLiteral("--convert"), heic, jpeg});
  // No output is named here, so the copy's path is taken from what the program prints. The copy is
  // then checked as a JPEG although its source is a HEIC.
  const QString marked = RunLumeno({QStringLiteral("--mark"), logo, heic});
  for (const QString& written : {jpeg, marked})
    EXPECT_EQ(StrictJpegProblems(ReadFileBytes(written)), "") << written.toStdString();
  for (const QString& copy : {png, jpeg, marked}) {
    SCOPED_TRACE(copy.toStdString());
    const QJsonObject tags = TagsOf(copy);
    EXPECT_EQ(tags.value("EXIF:Make").toString(), "Lumeno Test Camera");
    EXPECT_EQ(tags.value("EXIF:Orientation").toInt(), 1);
    EXPECT_EQ(tags.value("XMP:Title").toString(), "Harbour at dawn");
  }
  // The same from a name that is not UTF-8 (its \xff no part of it).
  const QString oddName = folder.filePath(FileNameFromBytes("phone\xff.heic"));
  SaveBytesToFile(oddName, ReadFileBytes(heic));
  const TPictureMetadata metadata = CopyableMetadata(heic);
  // Two empty blocks would compare equal below, so the metadata read under the plain name must
  // hold something first.
  ASSERT_FALSE(metadata.Exif.isEmpty());
  EXPECT_EQ(CopyableMetadata(oddName).Exif, metadata.Exif);
  EXPECT_EQ(CopyableMetadata(oddName).Xmp, metadata.Xmp);
}

// A picture of the format whose EXIF has a user comment of the size and a camera maker.
QString PictureWithComment(const QTemporaryDir& folder, const char* extension, qsizetype size) {
  const QString png = folder.filePath(QStringLiteral("pixels.png"));
  QImage pixels(16, 8, QImage::Format_RGB32);
  pixels.fill(qRgb(200, 90, 20));
  EXPECT_TRUE(pixels.save(png));
  // Qt writes PNG only; lumeno's own writers make the other formats.
  const QString picture = folder.filePath(QStringLiteral("commented.") + extension);
  QString saved;
  // The tags are added to this file afterwards, so the program's writer supplies only a valid file
  // of the format.
  SavePictureByExtension(LoadBitmapFromFile(png).get(), picture, QStringLiteral(".bmp"), saved,
                         png);
  const QString comment = folder.filePath(QStringLiteral("comment.txt"));
  // One ASCII letter repeated gives as many characters as bytes, so the length read back can be
  // compared with size.
  SaveBytesToFile(comment, QByteArray(size, 'c'));
  RunTool("exiftool", {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                       QStringLiteral("-Make=Lumeno Test Camera"),
                       QStringLiteral("-UserComment<=") + comment, picture});
  return picture;
}

// EXIF beyond one JPEG segment (64 KiB) stays whole where the format has room for it; a JPEG
// copy keeps what fits, and the user reads which tags it lost.
TEST(PictureMetadataTest, LargeExifStaysWhereTheFormatHoldsItAndAJpegSaysWhatItLost) {
  // A JPEG segment ends below 64 KiB: 1000 characters fit into one, 70000 do not.
  constexpr qsizetype kSmall = 1000, kLarge = 70000;
  struct TCase {
    const char *source, *written;
    qsizetype size;
  };
  std::vector<TCase> cases;
  // Three sources, four written formats and two sizes make 24 cases. JPEG is not among the
  // sources, as the large comment would not fit its EXIF segment.
  for (const char* source : {"png", "webp", "tif"})
    for (const char* written : {"jpg", "png", "webp", "tif"})
      for (const qsizetype size : {kSmall, kLarge}) cases.push_back({source, written, size});
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.written + ", " + std::to_string(c.size));
    // A folder for each case, because the helper uses fixed names such as pixels.png and
    // comment.txt.
    QTemporaryDir folder;
    const QString source = PictureWithComment(folder, c.source, c.size);
    // Shows that the source holds the whole comment, so that a shorter one in the copy is the
    // copy's doing.
    ASSERT_EQ(TagsOf(source).value("EXIF:UserComment").toString().size(), c.size);
    const QString copy = folder.filePath(QStringLiteral("copy.") + c.written);
    const std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(source);
    QString saved;
    ::testing::internal::CaptureStderr();
    SavePictureByExtension(bitmap.get(), copy, QStringLiteral(".bmp"), saved, source);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const bool jpeg = std::string(c.written) == "jpg";
    const bool lost = c.size == kLarge && jpeg;
    if (jpeg) {
      EXPECT_EQ(StrictJpegProblems(ReadFileBytes(copy)), "");
    }
    const QJsonObject tags = TagsOf(copy);
    EXPECT_EQ(tags.value("EXIF:Make").toString(), "Lumeno Test Camera");
    // A comment that does not fit is dropped whole, not shortened, while the maker in the same
    // EXIF block stays.
    EXPECT_EQ(tags.value("EXIF:UserComment").toString().size(), lost ? 0 : c.size);
    // Holds both ways: the tag is named on stderr when it was lost, and not mentioned when it was
    // kept.
    EXPECT_EQ(said.find("Exif.Photo.UserComment") != std::string::npos, lost) << said;
  }
}

TEST(PictureMetadataTest, APictureWithoutMetadataGivesNoneAndSegmentsOnlyForWhatThereIs) {
  QTemporaryDir folder;
  const QString plain = folder.filePath(QStringLiteral("plain.png"));
  ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(plain));
  EXPECT_TRUE(CopyableMetadata(plain).Empty());
  // A file that does not exist gives empty metadata, just as a picture without any does.
  EXPECT_TRUE(CopyableMetadata(folder.filePath(QStringLiteral("missing.jpg"))).Empty());
  TPictureMetadata metadata;
  metadata.Comment = "note";
  const QList<TJpegSegment> segments = JpegSegments(metadata);
  // Only the comment is set, so exactly one segment may come out. 0xFE marks a JPEG comment, whose
  // payload is the bare text with no signature before it.
  ASSERT_EQ(segments.size(), 1);
  EXPECT_EQ(segments[0].Marker, 0xFE);
  EXPECT_EQ(segments[0].Payload, "note");
}

// IPTC or a comment that no JPEG segment holds is left out of a JPEG copy, said as large EXIF
// is; what fits is kept without a word.
TEST(PictureMetadataTest, AJpegCopySaysWhichLargeBlockItLeavesOut) {
  // A segment's two-byte length counts itself, so a payload ends at 65535 - 2 = 65533 bytes; the
  // two comment cases stand on either side of that limit. The IPTC message counts the payload with
  // what is wrapped around the data, 26 bytes more than the 70000 given.
  const struct {
    const char* name;
    QByteArray TPictureMetadata::*block;
    int marker;
    qsizetype size;
    const char* said;
  } cases[] = {
      {"IPTC that fits", &TPictureMetadata::Iptc, 0xED, 1000, ""},
      {"IPTC over 64 KiB", &TPictureMetadata::Iptc, 0xED, 70000,
       "lumeno: IPTC data too large for a JPEG file, left out of the copy: 70026 bytes"},
      {"a comment that fits", &TPictureMetadata::Comment, 0xFE, 65533, ""},
      {"a comment over 64 KiB", &TPictureMetadata::Comment, 0xFE, 65534,
       "lumeno: comment too large for a JPEG file, left out of the copy: 65534 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPictureMetadata metadata;
    // The member pointer lets one loop fill either block; the dot binds tighter than .*, so this
    // reads as metadata.*(c.block).
    metadata.*c.block = QByteArray(c.size, 'i');
    ::testing::internal::CaptureStderr();
    const QList<TJpegSegment> segments = JpegSegments(metadata);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // An empty message in the table marks a block that fits and must be kept in silence.
    const bool kept = *c.said == '\0';
    EXPECT_EQ(segments.size(), kept ? 1 : 0);
    if (kept) {
      EXPECT_EQ(segments[0].Marker, c.marker);
      EXPECT_EQ(said, "");
    } else {
      // The whole output is compared, so a second message would fail as well.
      EXPECT_EQ(said, std::string(c.said) + "\n");
    }
  }
}

// The payload of a JPEG file's standard XMP segment, after its signature.
QByteArray StandardXmpPacket(const QByteArray& jpeg) {
  // The signature is 28 characters and its closing NUL, which the explicit length keeps.
  const QByteArray signature("http://ns.adobe.com/xap/1.0/\0", 29);
  const qsizetype at = jpeg.indexOf(signature);
  // Covers a signature that is not found (-1) and one too near the start to have a marker and a
  // length before it.
  if (at < 4) return {};
  // The length stands high byte first just before the signature and counts its own two bytes. With
  // a length of 1031 the packet is 1031 - 2 - 29 = 1000 bytes.
  const int length = uchar(jpeg[at - 2]) << 8 | uchar(jpeg[at - 1]);
  return jpeg.mid(at + signature.size(), length - 2 - signature.size());
}

// exiftool reads XMP beyond one segment back whole from a JPEG copy, as extended XMP; the
// standard packet keeps the properties that fit.
TEST(PictureMetadataTest, AJpegCopyKeepsLargeXmpAsExtendedXmp) {
  QTemporaryDir folder;
  const QString png = folder.filePath(QStringLiteral("described.png"));
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(png));
  const QString description = folder.filePath(QStringLiteral("description.txt"));
  SaveBytesToFile(description, QByteArray(140000, 'd'));  // three segments' worth
  RunTool("exiftool", {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                       QStringLiteral("-XMP-dc:Title=Harbour at dawn"),
                       QStringLiteral("-XMP-dc:Description<=") + description, png});
  const QString copy = folder.filePath(QStringLiteral("copy.jpg"));
  QString saved;
  SavePictureByExtension(LoadBitmapFromFile(png).get(), copy, QStringLiteral(".bmp"), saved, png);
  EXPECT_EQ(StrictJpegProblems(ReadFileBytes(copy)), "");
  const QJsonObject tags = TagsOf(copy);
  EXPECT_EQ(tags.value("XMP:Title").toString(), "Harbour at dawn");
  EXPECT_EQ(tags.value("XMP:Description").toString().size(), 140000);
  // In a JPEG this property holds the identifier that the extended segments repeat, by which a
  // reader joins them to the standard packet.
  EXPECT_FALSE(tags.value("XMP:HasExtendedXMP").toString().isEmpty());
  const QByteArray standard = StandardXmpPacket(ReadFileBytes(copy));
  EXPECT_TRUE(standard.contains("Harbour at dawn")) << standard.toStdString();
  // The description is nothing but this letter, so a run of it here would mean that part of the
  // text stayed in the standard packet.
  EXPECT_FALSE(standard.contains("ddd"));
  // The link to the extended part must stand in the standard packet itself, or readers could not
  // find the rest.
  EXPECT_TRUE(standard.contains(tags.value("XMP:HasExtendedXMP").toString().toLatin1()));
}

}  // namespace
