// The one table of formats and what is derived from it.

#include "format_registry.h"
#include "codec_heif.h"
#include "dog.h"
#include "file_io.h"
#include "picture_list.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Both filters are compared as whole strings, so the order of the formats counts as well as their
// wording.
TEST(FormatTableTest, TheDialogFiltersComeFromTheWrittenFormatsAndTheDropsFromTheRead) {
  EXPECT_EQ(PictureDialogFilter(QString()),
            "All images(*.bmp,*.jpg,*.png,*.gif,*.tga,*.jp2,*.emf,*.webp,*.tif)|"
            "*.bmp;*.jpg;*.png;*.gif;*.tga;*.jp2;*.emf;*.webp;*.tif|Bitmap (*.bmp)|*.bmp|"
            "JPEG Image (*.jpg)|*.jpg|PNG Image (*.png)|*.png|GIF Image (*.gif)|*.gif|"
            "Targa Image (*.tga)|*.tga|JPEG2000 (*.jp2)|*.jp2|Enh Metafile (*.emf)|*.emf|"
            "WebP Image (*.webp)|*.webp|TIFF Image (*.tif)|*.tif");
  // Differs from the filter above in two ways: a space stands before each description, and an SVG
  // entry closes the list without joining the "All images" patterns.
  EXPECT_EQ(TDOG_Form::PictureFilter,
            " All images(*.bmp,*.jpg,*.png,*.gif,*.tga,*.jp2,*.emf,*.webp,*.tif)|"
            "*.bmp;*.jpg;*.png;*.gif;*.tga;*.jp2;*.emf;*.webp;*.tif| Bitmap (*.bmp)|*.bmp|"
            " JPEG Image (*.jpg)|*.jpg| PNG Image (*.png)|*.png| GIF Image (*.gif)|*.gif|"
            " Targa Image (*.tga)|*.tga| JPEG2000 (*.jp2)|*.jp2| Enh Metafile (*.emf)|*.emf|"
            " WebP Image (*.webp)|*.webp| TIFF Image (*.tif)|*.tif| SVG logo (*.svg)|*.svg");
  // Also holds what the dialog filters leave out: second spellings such as .jpeg and .tiff, and
  // formats without a writer such as .heic.
  EXPECT_EQ(PictureExtensions,
            ".bmp.jpg.jpeg.png.gif.tga.jp2.j2k.jpc.emf.webp.tif.tiff.ico.pcx.pnm.ppm.pgm.pbm"
            ".heic.heif.avif");
}

TEST(FormatTableTest, SaveGivesACopyOfAFormatThatIsOnlyReadTheExtensionOfItsSibling) {
  EXPECT_EQ(SiblingExtension("heic"), "jpg");
  // Upper case on purpose: the lookup has to ignore case, and the answer comes back in lower case.
  EXPECT_EQ(SiblingExtension("AVIF"), "jpg");
  EXPECT_EQ(SiblingExtension("pcx"), "pcx");  // the original rule: written as a bitmap
  EXPECT_EQ(SiblingExtension("png"), "png");
}

// A written file must read back: by the registry (the picture holder, the mark window) and
// by the toolbox's choice by name (the main window's drops).
TEST(FormatTableTest, EveryWrittenFormatReadsBackAndEveryExtensionIsRegisteredOnce) {
  // Kept across all formats, so an extension listed twice fails whether the two entries are in one
  // format or in different ones.
  QSet<QString> registered;
  for (const TFileFormat& format : FileFormats()) {
    for (const QString& extension : format.Registered) {
      EXPECT_FALSE(registered.contains(extension)) << extension.toStdString();
      registered.insert(extension);
      EXPECT_EQ(GraphicClassForExtension(extension.toUpper()), format.GraphicClass);
    }
    // An empty Written marks a format that is only read. It must have no writer, and the lookups
    // below are skipped because there is no extension to ask for.
    if (format.Written.isEmpty()) {
      EXPECT_EQ(format.Write, nullptr) << format.Description.toStdString();
      continue;
    }
    EXPECT_NE(format.Write, nullptr) << format.Description.toStdString();
    // Compares addresses, not contents: the lookup must return the entry of the very table this
    // loop walks. Looping over copies of the entries would break it.
    EXPECT_EQ(WrittenFormat(format.Written.toUpper()), &format);
    EXPECT_EQ(GraphicClassForExtension(format.Written), format.GraphicClass);
    EXPECT_EQ(GraphicClassChosenByName(format.Written), format.GraphicClass);
  }
  // SiblingExtension keeps "pcx", yet no written format answers to it, so a caller has to be ready
  // for null here.
  EXPECT_EQ(WrittenFormat("pcx"), nullptr);
  EXPECT_EQ(WrittenFormat("jpeg"), WrittenFormat("jpg"));  // every extension of a format
  EXPECT_EQ(WrittenFormat(""), nullptr);
  EXPECT_EQ(GraphicClassForExtension("wmf"), nullptr);
}

// Each written format is known by its content from what its own writer makes; Targa, whose
// first bytes prove nothing, by its name alone.
TEST(FormatTableTest, WhatEachWriterMakesIsKnownByItsContent) {
  QTemporaryDir folder;
  TBitmap bitmap;
  QImage pixels(8, 6, QImage::Format_RGB32);
  pixels.fill(qRgb(90, 140, 30));
  bitmap.SetImage(pixels);
  for (const TFileFormat& format : FileFormats()) {
    if (!format.Write) continue;
    SCOPED_TRACE(format.Description.toStdString());
    const QString name = folder.filePath(QStringLiteral("picture.") + format.Written);
    format.Write(bitmap, name, {}, {});
    // Only the bytes are passed, without the name, so the extension cannot help the lookup.
    EXPECT_EQ(GraphicClassOfContent(ReadFileBytes(name)),
              format.Written == QLatin1String("tga") ? nullptr : format.GraphicClass);
  }
  // The length is given because the data begins with NUL bytes and would otherwise end at the
  // first. The literal is split because a hex escape takes every hex digit after it: joined up,
  // the "f" of "ftyp" would become part of \x18.
  EXPECT_EQ(GraphicClassOfContent(QByteArray("\0\0\0\x18"
                                             "ftypheic",
                                             12)),
            THEIFImage::Class());
  EXPECT_EQ(GraphicClassOfContent(QByteArray("\0\0\0\x18"
                                             "ftypavif",
                                             12)),
            THEIFImage::Class());
  // The same box with another brand: "ftyp" alone must not be enough, the four bytes after it
  // decide.
  EXPECT_EQ(GraphicClassOfContent(QByteArray("\0\0\0\x18"
                                             "ftypisom",
                                             12)),
            nullptr);
  EXPECT_EQ(GraphicClassOfContent(QByteArray()), nullptr);
}

}  // namespace
