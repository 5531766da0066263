#pragma once
// The "Edit Annotra" verb: the action file of each file manager, written and removed.

#include <QString>

// The "Edit Annotra" verb that file managers offer in the context menu of every file, each
// through its own kind of file under $XDG_DATA_HOME, all running the program on the chosen file.
// None is a desktop entry of an application: a desktop entry that claims file types can become
// the default program for them (for every text file, once update-desktop-database has run).
struct ShellVerbFiles {
  QString serviceMenu;  // Dolphin and KDE: kio/servicemenus/vellumin-annotra.desktop
  QString action;       // pcmanfm-qt, PCManFM, Caja: file-manager/actions/vellumin-annotra.desktop
  QString nemoAction;   // Nemo: nemo/actions/vellumin-annotra.nemo_action
  QString nautilusScript;   // Nautilus, in its Scripts menu: nautilus/scripts/Edit Annotra
  QString oldDesktopEntry;  // applications/vellumin-annotra.desktop of earlier versions: removed
};
ShellVerbFiles ShellVerbFilePaths();

// The verb counts as registered while any of its files (the old desktop entry too) exists.
bool ShellVerbRegistered();
// Every file is written, and the old desktop entry removed; throws Exception when one cannot be.
void RegisterShellVerb(const QString& programPath);
// Every file is removed; throws Exception with the reason when one that exists cannot be.
void UnregisterShellVerb();

// The Exec value that runs programPath on the chosen file: the path quoted and escaped by the
// Desktop Entry rules, so that no character of it can change the command, then fieldCode.
QString DesktopExecCommand(const QString& programPath, const QString& fieldCode);
