#pragma once
// Saving a picture under a name whose extension chooses the format, as Save, Save As and the
// command line do, with the message the windows show before each save.

#include "format_registry.h"
#include "graphic.h"

#include <QString>

#include <functional>

// The extension that Save's numbered copy and the batch's copy of a picture take when no
// writer takes the name's own.
const QString kUnwrittenFormatExt = QStringLiteral(".bmp");

// Called with the file name, as passed in, before every SavePictureByExtension; the
// windows set a message box here. Silent until set; an empty function silences it again.
void SetSaveNotifier(std::function<void(const QString&)> notifier);
// Writes the graphic in the format written under the name's extension (every extension of
// a written format: ".jpeg" and ".jfif" are JPEG), else under the name with defaultExt;
// savedName is the name written, empty when the write fails. metadataFrom names the file
// whose metadata the copy keeps (empty for none: a pasted picture): the formats that keep
// metadata write what they keep of it, and only they read it, so a save that keeps none
// never needs the exiv2 module.
void SavePictureByExtension(const TGraphic* graphic, const QString& fileName,
                            const QString& defaultExt, QString& savedName,
                            const QString& metadataFrom = {}, const TWriteSettings& settings = {});
// SavePictureByExtension under the name freeName gives, never over an existing file: when
// a file takes that name while the picture is written (the notifier's box may stay open
// for long), freeName is asked again and its answer announced and taken instead.
void SaveNewPictureByExtension(const TGraphic* graphic, const std::function<QString()>& freeName,
                               const QString& defaultExt, QString& savedName,
                               const QString& metadataFrom = {},
                               const TWriteSettings& settings = {});
// SavePictureByExtension without the notifier: the batch writes many files silently.
void WritePictureByExtension(const TGraphic* graphic, const QString& fileName,
                             const QString& defaultExt, QString& savedName,
                             const QString& metadataFrom = {}, const TWriteSettings& settings = {});
// The format written under the name's extension, or nullptr.
const TFileFormat* FormatWrittenFor(const QString& fileName);
// The colours to load a picture in that is written under the name: its own where the format
// carries a colour profile, else sRGB.
TColours ColoursWrittenFor(const QString& fileName);
// The name SavePictureByExtension writes under: fileName, or with defaultExt for an
// extension that no writer takes.
QString SaveNameByExtension(const QString& fileName, const QString& defaultExt);
