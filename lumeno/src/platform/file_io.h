#pragma once
// Whole-file reading and atomic writing, with the toolbox's error texts.

#include <QByteArray>
#include <QString>

// Throws EFOpenError("Cannot open file "name". reason").
QByteArray ReadFileBytes(const QString& fileName);

// Writes the bytes to a temporary file beside the target and renames it over the
// target when complete, so a failed write leaves neither a partial file nor a damaged
// old one. Throws EFCreateError("Cannot create file "name". reason").
void SaveBytesToFile(const QString& fileName, const QByteArray& data);
