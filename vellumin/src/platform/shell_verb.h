#pragma once

#include <QString>

// The "Edit Annotra" verb that file managers offer for every file: a desktop entry in
// $XDG_DATA_HOME/applications/ (offered under "Open with" for any file) and a service menu in
// $XDG_DATA_HOME/kio/servicemenus/ (a context-menu action for all files), both running the program
// with the chosen file.
QString ShellVerbDesktopEntryPath();
QString ShellVerbServiceMenuPath();

// The verb counts as registered while its desktop entry exists.
bool ShellVerbRegistered();
// Both files are written; throws Exception when one cannot be.
void RegisterShellVerb(const QString& programPath);
// Both files are removed; throws Exception with the reason when one that exists cannot be.
void UnregisterShellVerb();

// The Exec value that runs programPath on the chosen file: the path quoted and escaped by the
// Desktop Entry rules, so that no character of it can change the command, then "%f".
QString DesktopExecCommand(const QString& programPath);
