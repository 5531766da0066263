#pragma once
// A main window driven as the user drives it: drops with file URLs, keys, the wheel, the
// context menu and the clipboard, with the error box and the save message answered here.

#include "bitmapstuff.h"
#include "error_box.h"
#include "mark1.h"
#include "save_by_extension.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    ErrorBox = [this](const QString& text) { Errors << text; };
    SetSaveNotifier([this](const QString& name) { SaveMessages << name; });
    TForm1::Confirm = [this](const QString& question) {
      Questions << question;
      return ConfirmAnswer;
    };
    TForm1::AskToKeep = [this](const QString& question) {
      Questions << question;
      return KeepAnswer;
    };
    TForm1::OpenDialog = [this](QWidget*, TOpenChoice choice, const QString& folder,
                                const QString& filter) {
      OpenAsked.push_back({choice, folder, filter});
      return OpenAnswer;
    };
    QGuiApplication::clipboard()->clear();
    Window = std::make_unique<TForm1>();
    Window->show();
    QApplication::setActiveWindow(Window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }

  void TearDown() override {
    Window.reset();
    SetSaveNotifier({});
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
  }

  QString PathOf(const QString& name) const { return Folder.filePath(name); }

  // A picture of one colour written by Qt's own writers, so our readers meet a foreign file.
  QString WritePicture(const QString& name, int width, int height,
                       QRgb colour = qRgb(200, 40, 10)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return WriteImage(name, image);
  }

  QString WriteImage(const QString& name, const QImage& image) {
    const QString path = PathOf(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
  }

  // A file that is no picture.
  QString Touch(const QString& name) {
    const QString path = PathOf(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0);
    return path;
  }

  // Drops the paths as a file manager offers them; gives the drop kind the window took,
  // IgnoreAction when it refused the drag.
  Qt::DropAction Drop(const QStringList& paths,
                      Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return DropUrls(urls, offered, modifiers);
  }

  Qt::DropAction DropUrls(const QList<QUrl>& urls,
                          Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF where(100, 100);
    QDragEnterEvent enter(where.toPoint(), offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(Window.get(), &enter);
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDropEvent drop(where, offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(Window.get(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }

  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Window.get(), key, modifiers);
  }

  void Wheel(QPoint angleDelta, Qt::KeyboardModifiers modifiers,
             Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    const QPointF where(400, 300);
    QWheelEvent wheel(where, Window->mapToGlobal(where), QPoint(), angleDelta, Qt::NoButton,
                      modifiers, phase, false);
    QApplication::sendEvent(Window.get(), &wheel);  // sent by hand: no propagation from the view
  }

  // Opens the context menu, which sets the enabled states, and closes it again.
  void OpenMenu() {
    Window->TntPopupMenu1->popup(Window->mapToGlobal(QPoint(10, 10)));
    Window->TntPopupMenu1->hide();
  }

  void PutOnClipboard(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QGuiApplication::clipboard()->setImage(image);
  }

  QString Status() const { return Window->SB1->SimpleText(); }
  QString Caption() const { return Window->windowTitle(); }
  const TGraphic* Graphic() const { return Window->BackImage->Picture().Graphic(); }
  QSize PictureSize() const {
    const TGraphic* graphic = Graphic();
    return graphic ? QSize(graphic->Width(), graphic->Height()) : QSize();
  }
  const TBitmap& Bitmap() const { return *static_cast<const TBitmap*>(Graphic()); }
  QRgb Pixel(int x, int y) const { return Bitmap().Image().pixel(x, y); }

  QTemporaryDir Folder;
  std::unique_ptr<TForm1> Window;
  QStringList Errors;
  QStringList SaveMessages;
  // The questions asked, and the answer each gets.
  QStringList Questions;
  bool ConfirmAnswer = true;
  TForm1::TKeepAnswer KeepAnswer = TForm1::TKeepAnswer::Discard;
  // What each open dialog was asked for, and what they all answer.
  struct TOpenAsked {
    TOpenChoice Choice;
    QString Folder, Filter;
  };
  std::vector<TOpenAsked> OpenAsked;
  QStringList OpenAnswer;
};
