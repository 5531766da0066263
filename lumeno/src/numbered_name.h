#pragma once
// The numbered name of a copy written beside a file: beach.jpg gives beach[1].jpg, then
// beach[2].jpg, never a name that is taken.

#include <QString>

#include <functional>

// fileName when no file of that name exists, else the first free name[n].ext, n = 1, 2, ...
QString UniqueFileName(const QString& fileName);
// The numbered sibling that Save writes for a loaded file: UniqueFileName of it, in its own
// format; for a format that is only read and names a sibling format (HEIC and AVIF photos),
// the first free name[n] with that format's extension (beach.heic gives beach[1].jpg).
QString NumberedCopyName(const QString& loadedFile);
// The same with "free" decided by taken.
QString UniqueFileName(const QString& fileName, const std::function<bool(const QString&)>& taken);
