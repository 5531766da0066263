#pragma once
// The folder that holds the program's own files ("default.png"): the executable's folder
// when it is writable (a portable or build-tree install), else $XDG_CONFIG_HOME/lumeno/
// (~/.config/lumeno/ by default). Every place that builds such a path uses this.

#include <QString>

// The folder, always ending in "/". It need not exist yet.
QString ProgramFolder();
// The folder, created when missing; throws EFCreateError when that fails.
QString ProgramFolderForWriting();
// Tests point the folder elsewhere; an empty text restores the rule above.
void SetProgramFolderOverride(const QString& folder);
