#pragma once
// The user's pictures folder as the desktop names it (XDG_PICTURES_DIR in user-dirs.dirs),
// made for a test under an XDG_CONFIG_HOME of its own, which holds until Leave() or the end.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TDesktopPicturesFolder {
 public:
  TDesktopPicturesFolder() {
    EXPECT_TRUE(QDir().mkpath(FPath));
    QFile dirs(FConfig.filePath("user-dirs.dirs"));
    EXPECT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1\"\n").arg(FPath).toUtf8());
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
  }
  ~TDesktopPicturesFolder() { Leave(); }
  TDesktopPicturesFolder(const TDesktopPicturesFolder&) = delete;
  TDesktopPicturesFolder& operator=(const TDesktopPicturesFolder&) = delete;

  const QString& Path() const { return FPath; }
  // XDG_CONFIG_HOME as it was before.
  void Leave() { qputenv("XDG_CONFIG_HOME", FOldConfig); }

 private:
  QTemporaryDir FConfig;
  QString FPath = FConfig.filePath("Bilder");
  QByteArray FOldConfig = qgetenv("XDG_CONFIG_HOME");
};
