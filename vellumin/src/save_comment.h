#pragma once
// The save rule that the window's Save and the command line share.

#include <QByteArray>
#include <QString>

// How a save treats the file, as the window's check boxes set it.
struct SaveOptions {
  bool backup = false;    // copy the file to name + ".bak" first, unless that copy exists
  bool keepDate = false;  // give the file back the date it had when it was read
  bool readOnly = false;  // leave the file read-only (else writable)
};

// Saves comment (8-bit, lines separated by CR LF) into the file: the window's Save and the
// command line's. The read-only state is set at the end also when the rewrite fails.
void SaveJpegComment(const QString& fileName, const QByteArray& comment,
                     const SaveOptions& options);
