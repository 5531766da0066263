#pragma once
// The numbered name of a copy written beside a file: beach.jpg gives beach[1].jpg, then
// beach[2].jpg, never a name that is taken.

#include <QString>

#include <functional>

// fileName when no file of that name exists, else the first free name[n].ext, n = 1, 2, ...
QString UniqueFileName(const QString& fileName);
// The name of a copy of the file in the written format of the extension format (no dot), or
// for none with the extension its copies take: its own; for a format that is only read, the
// one its format names, beach.heic giving beach.jpg, else ".bmp".
QString CopyName(const QString& fileName, const QString& format = {});
// The numbered sibling that Save and the batch write beside a loaded file: its CopyName with
// [n] before the extension, n the first number whose written name is free: nothing has it,
// and promised (names chosen for other copies) does not hold it.
QString NumberedCopyName(const QString& loadedFile,
                         const std::function<bool(const QString&)>& promised = {},
                         const QString& format = {});
// The same with "free" decided by taken.
QString UniqueFileName(const QString& fileName, const std::function<bool(const QString&)>& taken);
