// The program entry: a batch run from the command line needs no display, so its options
// are looked at before any application object exists; otherwise the two windows.

#include "bitmapstuff.h"
#include "command_line.h"
#include "dog.h"
#include "mark1.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
  if (IsCommandLineRun(argc, argv)) return RunCommandLine(argc, argv);

  QApplication app(argc, argv);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrin lumeno+"));
  TForm1::ErrorBox = [](const QString& text) {
    QMessageBox::critical(Form1, QGuiApplication::applicationDisplayName(), text);
  };
  SetSaveNotifier([](const QString& fileName) {
    QMessageBox::information(Form1, QGuiApplication::applicationDisplayName(), fileName);
  });

  // The main window comes first, so it is the main window; the mark window follows it,
  // hidden, and closing it never ends the program.
  TForm1 mainWindow;
  TDOG_Form markWindow(&mainWindow);
  DOG_Form = &markWindow;
  markWindow.setAttribute(Qt::WA_QuitOnClose, false);
  mainWindow.show();
  const int exitCode = app.exec();
  DOG_Form = nullptr;
  return exitCode;
}
