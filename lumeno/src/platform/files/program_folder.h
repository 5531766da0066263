#pragma once
// The folder that holds the program's own files ("default.png"): the executable's folder when
// it holds a file named "portable" (a portable copy, which its user marks so, or the build tree,
// where the build writes one), else $XDG_CONFIG_HOME/lumeno/ (~/.config/lumeno/ by default), also
// for root: an installed program never writes into the system's folders. Every place that
// builds such a path uses this.

#include <QString>

// The folder, always ending in "/". It need not exist yet.
QString ProgramFolder();
// The folder for a program whose executable lies in executableFolder (ending in "/").
QString ProgramFolderFor(const QString& executableFolder);
// The folder, created when missing; throws EFCreateError when that fails.
QString ProgramFolderForWriting();
// Tests point the folder elsewhere; an empty text restores the rule above.
void SetProgramFolderOverride(const QString& folder);
