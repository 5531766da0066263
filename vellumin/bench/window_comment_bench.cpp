// How long the window takes to show and to save a megabyte of comment that has no line break,
// offscreen: a copy of the given photo gets the comment, once as one word and once as words of
// ten characters.

#include "main_window.h"
#include "save_comment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

// The longest comment vellumin stores, less the one character that the edit adds.
constexpr std::size_t kCommentBytes = (1 << 20) - 1;

void Measure(const char* name, const QString& photo, const std::string& comment) {
  const QTemporaryDir dir;
  const QString copy = dir.filePath(QStringLiteral("photo.jpg"));
  QFile::copy(photo, copy);
  const FilePath path(copy.toStdString());
  SaveJpegComment(path, comment, {});
  StartUp startUp;
  startUp.parameters = {path};
  startUp.settingsPath = dir.filePath(QStringLiteral("vellumin.ini"));

  QElapsedTimer timer;
  timer.start();
  TForm1 form(startUp);
  form.show();
  form.repaint();
  const qint64 opened = timer.restart();
  form.Memo1->moveCursor(QTextCursor::End);
  form.Memo1->insertPlainText(QStringLiteral("!"));
  form.Button1Click();
  form.repaint();
  const qint64 saved = timer.elapsed();
  std::printf("%-22s open and first paint %6lld ms, edit and save %6lld ms\n", name,
              static_cast<long long>(opened), static_cast<long long>(saved));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PHOTO.jpg\n", argv[0]);
    return 2;
  }
  const QString photo = QString::fromLocal8Bit(argv[1]);
  std::string words;
  while (words.size() < kCommentBytes) words += "abcdefghi ";
  words.resize(kCommentBytes);
  Measure("1 MiB, one word", photo, std::string(kCommentBytes, 'A'));
  Measure("1 MiB, words of 10", photo, words);
  return 0;
}
