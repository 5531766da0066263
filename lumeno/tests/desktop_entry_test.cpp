// The desktop entry offers lumeno for every picture type it reads.

#include "picture_list.h"

#include <QFile>
#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(DesktopEntryTest, ListsAMimeTypeOfEveryExtensionThatPicturesComeInWith) {
  QFile entry(QStringLiteral(LUMENO_DESKTOP_ENTRY));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  QStringList offered;
  for (const QByteArray& line : entry.readAll().split('\n'))
    if (line.startsWith("MimeType="))
      offered = QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  const QMimeDatabase database;
  for (const QString& extension : PictureExtensions.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    QStringList types;
    for (const QMimeType& type : database.mimeTypesForFileName(QStringLiteral("a.") + extension))
      types << type.name() << type.aliases();
    const bool listed = std::any_of(types.begin(), types.end(),
                                    [&](const QString& type) { return offered.contains(type); });
    EXPECT_TRUE(listed) << extension.toStdString() << ": " << types.join(' ').toStdString();
  }
}

}  // namespace
