#include "window_entry.h"

#include "batch_summary_box.h"
#include "batch_target_dialog.h"
#include "bitmapstuff.h"
#include "command_options.h"
#include "dialogs.h"
#include "dog.h"
#include "dog_image.h"
#include "error_box.h"
#include "file_io.h"
#include "file_name.h"
#include "layered_window.h"
#include "mark1.h"
#include "picture_list.h"
#include "save_by_extension.h"
#include "window_system_choice.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>

namespace {

// The application's title heads its message boxes. It is not the display name: Qt would
// append that to every window title, and the main window's caption is its own format.
const QString kApplicationTitle = QStringLiteral("Tavrin lumeno+");

// Boxes belong to the window the user works in, so the always-on-top mark window never
// covers a box about its own command.
QWidget* BoxOwner() {
  QWidget* active = QApplication::activeWindow();
  return active ? active : Form1;
}

// Boxes stay on top like the mark window and come after it, so the mark never covers one,
// its buttons included.
QMessageBox::StandardButton ShowBox(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
  QMessageBox box(icon, kApplicationTitle, ReadableName(text), buttons, BoxOwner());
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return QMessageBox::StandardButton(box.exec());
}

void ShowErrorBox(const QString& text) { ShowBox(QMessageBox::Critical, text); }

void ShowMessageBox(const QString& text) { ShowBox(QMessageBox::Information, text); }

TForm1::TKeepAnswer AskToKeep(const QString& question) {
  switch (ShowBox(QMessageBox::Warning, question,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
    case QMessageBox::Save:
      return TForm1::TKeepAnswer::Save;
    case QMessageBox::Discard:
      return TForm1::TKeepAnswer::Discard;
    default:
      return TForm1::TKeepAnswer::Cancel;
  }
}

void ShowBatchSummary(const QString& text) {
  TBatchSummaryBox box(text, BoxOwner());
  box.exec();
}

bool AskYesNo(const QString& question) {
  return ShowBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

// The window's own arguments are what Qt leaves of them once it has taken its options
// (-platform, -display, the platform plugin's own), so a mistyped option is known only after
// that. Where Qt cannot start at all (no display), it ends the program at a fatal message, by
// which time it has taken them: the mistyped option is then told as the usage error it is.
class TQtStart {
 public:
  TQtStart(const int& argc, char** argv) {
    Argc = &argc;
    Argv = argv;
    QtHandler = qInstallMessageHandler(TellUsageErrorFirst);
  }
  ~TQtStart() { qInstallMessageHandler(QtHandler); }
  TQtStart(const TQtStart&) = delete;
  TQtStart& operator=(const TQtStart&) = delete;

 private:
  static void TellUsageErrorFirst(QtMsgType type, const QMessageLogContext& context,
                                  const QString& message) {
    if (type == QtFatalMsg && !WindowRunNames(ArgumentNames(*Argc, Argv).mid(1)))
      std::_Exit(kExitUsage);
    QtHandler(type, context, message);
  }

  static inline const int* Argc = nullptr;
  static inline char** Argv = nullptr;
  static inline QtMessageHandler QtHandler = nullptr;
};

}  // namespace

int LumenoRunWindow(int argc, char** argv) {
  ChooseWindowSystem(argc, argv);
  std::optional<TQtStart> start(std::in_place, argc, argv);
  QApplication app(argc, argv);
  start.reset();
  // The windows' Wayland app id, by which the desktop finds the desktop entry (its icon, its
  // name in the task bar); the entry is named after the AppStream id, not the program.
  QGuiApplication::setDesktopFileName(QStringLiteral(LUMENO_DESKTOP_ID));
  // They are read from argv, which QApplication has left without its own options: Qt's
  // arguments() would have turned bytes that are not UTF-8 into U+FFFD. A mistyped option
  // is told before any window shows.
  const std::optional<QStringList> names = WindowRunNames(ArgumentNames(argc, argv).mid(1));
  if (!names) return kExitUsage;
  // One error box for both windows, set before either window loads its start-up picture.
  ErrorBox = ShowErrorBox;
  Tdog_image::ShowMessage = ShowMessageBox;
  TForm1::ShowMessage = ShowBatchSummary;
  TForm1::AskBatchTarget = AskBatchTarget;
  TForm1::Confirm = AskYesNo;
  TForm1::AskToKeep = AskToKeep;
  SetSaveNotifier(ShowMessageBox);

  // The main window comes first, so it is the main window; the mark window follows it,
  // hidden, and closing it never ends the program.
  TForm1 mainWindow;
  TDOG_Form markWindow(&mainWindow);
  DOG_Form = &markWindow;
  markWindow.setAttribute(Qt::WA_QuitOnClose, false);
  // A native Wayland client can neither place its windows nor find where they are, so the
  // mark is a layer inside the view there: both in one window, shown where it is burnt in.
  if (OnWayland()) markWindow.EmbedIn(*mainWindow.BackImage);
  mainWindow.show();
  // Files and folders given to the program, as the desktop passes them, arrive as a drop.
  if (!names->isEmpty())
    RunCommand([&] { mainWindow.DFTDrop(StartUpNames(*names, CurrentFolder())); });
  const int exitCode = app.exec();
  DOG_Form = nullptr;
  return exitCode;
}
