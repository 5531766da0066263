#include "desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

// What the box that the default handler opens looked like; the box is closed at once.
struct Box {
  QWidget* owner = nullptr;
  bool staysOnTop = false;
  QString text;
};

Box ShowAndInspectError(const QString& text) {
  const DesktopHandlers previous = SetDesktopHandlers({});
  std::optional<Box> seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A tick can come before the box is open or after it was recorded; both are passed over.
    if (!box || seen) return;
    seen = Box{box->parentWidget(), box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
               box->text()};
    box->accept();
  });
  poll.start(10);
  ShowError(text);
  SetDesktopHandlers(previous);
  return seen.value_or(Box{});
}

TEST(ShowError, TheBoxStandsAboveTheWindowShownAlsoWhenThatStaysOnTop) {
  for (const bool onTop : {true, false}) {
    QWidget window(nullptr, onTop ? Qt::Window | Qt::WindowStaysOnTopHint : Qt::Window);
    window.show();
    const Box box = ShowAndInspectError(QStringLiteral("what went wrong"));
    EXPECT_EQ(box.owner, &window) << onTop;
    EXPECT_EQ(box.staysOnTop, onTop);
    EXPECT_EQ(box.text, "what went wrong");
  }
  // Before any window is shown, the box stands alone.
  QWidget hidden(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  const Box box = ShowAndInspectError(QStringLiteral("at start-up"));
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text, "at start-up");
}

// When nothing can open the previewed file, the user reads why on screen: no xdg-open at all, or
// an xdg-open that fails (no program for the type).
TEST(OpenWithDefaultProgram, SaysOnScreenWhenNothingCanOpenTheFile) {
  QTemporaryDir tools;
  ASSERT_TRUE(tools.isValid());
  const QString failing = tools.filePath(QStringLiteral("failing"));
  ASSERT_TRUE(QDir().mkpath(failing));
  QFile script(failing + QStringLiteral("/xdg-open"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nexit 3\n");
  script.close();
  ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  const QByteArray path = qgetenv("PATH");
  const struct {
    QString path;
    bool started;
    const char* says;
  } cases[] = {
      {tools.filePath(QStringLiteral("empty")), false, "is not installed (package xdg-utils)"},
      {failing, true, "xdg-open ended with status 3"},
  };
  for (const auto& c : cases) {
    QStringList errors;
    const DesktopHandlers previous =
        SetDesktopHandlers({{}, [&](const QString& text) { errors.append(text); }, {}, {}, {}});
    qputenv("PATH", c.path.toLocal8Bit());
    EXPECT_EQ(OpenWithDefaultProgram(FilePath("/tmp/photo.jpg")), c.started);
    // The failing opener reports when it has ended.
    for (int i = 0; i < 1000 && errors.isEmpty(); ++i) {
      QThread::msleep(5);
      QCoreApplication::processEvents();
    }
    qputenv("PATH", path);
    SetDesktopHandlers(previous);
    ASSERT_EQ(errors.size(), 1) << c.says;
    EXPECT_TRUE(errors.first().contains(QLatin1String(c.says))) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QLatin1String("/tmp/photo.jpg")));
  }
}

// The program ignores SIGXFSZ for its saves; the program that opens the file must not inherit
// that, or it would write past a file-size limit unstopped.
TEST(OpenWithDefaultProgram, TheOpenerGetsTheFileSizeSignalBack) {
  QTemporaryDir tools;
  ASSERT_TRUE(tools.isValid());
  const QString ignored = tools.filePath(QStringLiteral("ignored"));
  QFile script(tools.filePath(QStringLiteral("xdg-open")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\ngrep SigIgn /proc/$$/status >\"$0.part\" && mv \"$0.part\" '" +
               ignored.toLocal8Bit() + "'\n");
  script.close();
  ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", tools.path().toLocal8Bit() + ':' + path);
  QStringList errors;
  const DesktopHandlers previous =
      SetDesktopHandlers({{}, [&](const QString& text) { errors.append(text); }, {}, {}, {}});
  const auto before = std::signal(SIGXFSZ, SIG_IGN);
  EXPECT_TRUE(OpenWithDefaultProgram(FilePath("/tmp/photo.jpg")));
  std::signal(SIGXFSZ, before);
  qputenv("PATH", path);
  for (int i = 0; i < 1000 && !QFile::exists(ignored) && errors.isEmpty(); ++i) {
    QThread::msleep(5);
    QCoreApplication::processEvents();
  }
  SetDesktopHandlers(previous);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  QFile result(ignored);
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  // "SigIgn:" and the mask of ignored signals in hexadecimal; SIGXFSZ is bit SIGXFSZ - 1.
  const QByteArray mask = result.readAll().mid(7).trimmed();
  bool parsed = false;
  const qulonglong ignoredMask = mask.toULongLong(&parsed, 16);
  ASSERT_TRUE(parsed) << mask.toStdString();
  EXPECT_EQ(ignoredMask & (1ULL << (SIGXFSZ - 1)), 0U) << mask.toStdString();
}

}  // namespace
