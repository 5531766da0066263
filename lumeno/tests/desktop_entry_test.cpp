// The desktop entry offers lumeno for every picture type it reads, and for no other: a
// file the desktop opens with it arrives as a drop, which skips names of other types. The
// AppStream metainfo, which software centres read, names the same types.

#include "picture_list.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Reads the entry's first MimeType= line. The 9 is the length of that prefix, and skipping empty
// parts drops the one after a closing semicolon: "image/png;image/bmp;" gives two names. An entry
// without such a line gives an empty list, and so does one that cannot be opened, after recording
// a failure.
QStringList OfferedTypes() {
  QFile entry(QStringLiteral(LUMENO_DESKTOP_ENTRY));
  EXPECT_TRUE(entry.open(QIODevice::ReadOnly));
  for (const QByteArray& line : entry.readAll().split('\n'))
    if (line.startsWith("MimeType="))
      return QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  return {};
}

TEST(DesktopEntryTest, ListsAMimeTypeOfEveryExtensionThatPicturesComeInWith) {
  const QStringList offered = OfferedTypes();
  const QMimeDatabase database;
  for (const QString& extension : PictureExtensions.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    QStringList types;
    // Matched by name alone, so no such file has to exist. Aliases count as well, since the entry
    // may use one in place of the type's main name.
    for (const QMimeType& type : database.mimeTypesForFileName(QStringLiteral("a.") + extension))
      types << type.name() << type.aliases();
    const bool listed = std::any_of(types.begin(), types.end(),
                                    [&](const QString& type) { return offered.contains(type); });
    EXPECT_TRUE(listed) << extension.toStdString() << ": " << types.join(' ').toStdString();
  }
}

TEST(DesktopEntryTest, ListsNoMimeTypeThatADropWouldSkip) {
  const QMimeDatabase database;
  for (const QString& name : OfferedTypes()) {
    const QMimeType type = database.mimeTypeForName(name);
    ASSERT_TRUE(type.isValid()) << name.toStdString();
    const QStringList suffixes = type.suffixes();
    // One suffix with a picture extension is enough; a type may have others that are not among
    // them.
    EXPECT_TRUE(std::any_of(
        suffixes.begin(), suffixes.end(),
        [](const QString& suffix) { return HasPictureExtension(QStringLiteral("a.") + suffix); }))
        << name.toStdString() << ": " << suffixes.join(' ').toStdString();
  }
}

TEST(DesktopEntryTest, TheMetainfoProvidesTheTypesTheEntryOffers) {
  QFile metainfo(QStringLiteral(LUMENO_METAINFO));
  ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(metainfo.readAll());
  QStringList provided;
  const QRegularExpression mediatype(QStringLiteral("<mediatype>([^<]+)</mediatype>"));
  for (const QRegularExpressionMatch& match : mediatype.globalMatch(text))
    provided << match.captured(1).trimmed();
  QStringList offered = OfferedTypes();
  // Sorting makes the order irrelevant, but a type named twice in one list still has to be twice
  // in the other.
  provided.sort();
  offered.sort();
  EXPECT_EQ(provided, offered);
}

}  // namespace
