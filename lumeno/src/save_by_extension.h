#pragma once
// Saving a picture under a name whose extension chooses the format, as Save, Save As and the
// command line do, with the message the windows show before each save.

#include "graphic.h"
#include "picture_metadata.h"

#include <QString>

#include <functional>

// Called with the file name, as passed in, before every SavePictureByExtension; the
// windows set a message box here. Silent until set; an empty function silences it again.
void SetSaveNotifier(std::function<void(const QString&)> notifier);
// Writes the graphic in the format written under the name's extension (the format table's
// written formats: ".bmp", ".jpg", ".png", ".gif", ".tga", ".jp2", ".emf"), else under the
// name with defaultExt; savedName is the name written, empty when the write fails. The
// formats that keep metadata (JPEG, PNG, WebP) write what they keep of it.
void SavePictureByExtension(const TGraphic* graphic, const QString& fileName,
                            const QString& defaultExt, QString& savedName,
                            const TPictureMetadata& metadata = {});
// SavePictureByExtension under the name freeName gives, never over an existing file: when
// a file takes that name while the picture is written (the notifier's box may stay open
// for long), freeName is asked again and its answer announced and taken instead.
void SaveNewPictureByExtension(const TGraphic* graphic, const std::function<QString()>& freeName,
                               const QString& defaultExt, QString& savedName,
                               const TPictureMetadata& metadata = {});
// SavePictureByExtension without the notifier: the batch writes many files silently.
void WritePictureByExtension(const TGraphic* graphic, const QString& fileName,
                             const QString& defaultExt, QString& savedName,
                             const TPictureMetadata& metadata = {});
// The name SavePictureByExtension writes under: fileName, or with defaultExt for an
// extension that no writer takes.
QString SaveNameByExtension(const QString& fileName, const QString& defaultExt);
