#pragma once
// File names as Linux has them: bytes, most often UTF-8 but not always. A name travels
// through the program as a QString in which each byte that is no part of valid UTF-8
// stands as the lone surrogate U+DC80 + byte, so it goes back to the very bytes it came
// from. Qt's own conversions would turn such bytes into U+FFFD and reach another file.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The name of the bytes: valid UTF-8 decoded, every other byte escaped.
QString FileNameFromBytes(const QByteArray& bytes);
// The bytes of a name from FileNameFromBytes, exactly; other text as UTF-8.
QByteArray FileNameBytes(const QString& name);
// Text for people: each escaped byte shown as \xHH (bad\xFFname.jpg), so that it neither
// renders as a box nor looks like a name of U+FFFD characters beside it.
QString ReadableName(const QString& text);
// The inverse of ReadableName: each \xHH of a byte 80..FF becomes that byte's escape, so a
// name typed as the program shows it reaches the file.
QString NameFromReadable(const QString& text);
// The bytes of a line of plain output that holds names: a name's own bytes (FileNameBytes),
// but a control byte as \n, \r, \t or \xHH and a backslash doubled, so that one name stays
// one line and the line tells the name.
QByteArray PrintableBytes(const QString& text);
// The name as Qt's own decoding shows it, each escaped byte a U+FFFD.
QString LossyName(const QString& name);
// The program's arguments as names, its own name first, as QCoreApplication::arguments()
// has them but with every byte kept.
QStringList ArgumentNames(int argc, char** argv);
// The names in a list of them: one a line, or NUL-separated (as find -print0 writes them)
// when the list holds a NUL, since a name may hold a line break but never a NUL. Each name
// is its bytes as they are; empty entries are left out.
QStringList NamesInList(const QByteArray& list);
// The name of the last component of a path: what follows its last "/".
QString FileNameOfPath(const QString& path);
// The folder part of a path, without its trailing "/" unless that is the root; empty for
// a name without a folder.
QString FolderOfPath(const QString& path);
// The path of the name in the folder.
QString PathInFolder(const QString& folder, const QString& name);
