#pragma once
// The first bytes of a file, enough to tell its format before the whole file is read.

#include <QByteArray>
#include <QString>

// Up to length bytes from the start of the file that the name (file_name.h) gives by its very
// bytes; fewer for a shorter file, none when it cannot be read or is no regular file (a FIFO).
QByteArray FileHead(const QString& fileName, qsizetype length);
