#pragma once
// Pictures read from their files: by the reader of the format that the content is of, else by
// the one the name's extension chooses in the format table.

#include "graphic.h"

#include <QString>

#include <memory>

// Reads a graphic from a file: by the reader of the format whose signature the content begins
// with (a PNG named .jpg is read as PNG), else by the given reader, which the name chose.
// Throws EFOpenError when the file cannot be read; EInvalidGraphic naming the file when the
// reader rejects it, or "... unknown picture file extension (.ext)" when the content is of no
// known format and the name chose no reader (graphicClass nullptr). The pixels come in the
// colours asked for.
std::unique_ptr<TGraphic> LoadGraphicFromFile(TGraphicClass graphicClass, const QString& fileName,
                                              TColours colours = TColours::Srgb);
// The reader that LoadGraphicFromFile takes for the file, found from its first bytes alone;
// graphicClass when the file cannot be read.
TGraphicClass GraphicClassToRead(TGraphicClass graphicClass, const QString& fileName);
// " (read by its content: <format>)" when the graphic is of another format than the name's
// extension says; empty when they agree.
QString ContentNote(const TGraphic& graphic, const QString& fileName);
// Reads the file into the holder by LoadGraphicFromFile with the reader that the format table
// maps the name's extension to, if any, in the colours asked for. A file that cannot be read
// leaves the holder as it was.
void LoadPictureFromFile(TTNTPicture& picture, const QString& fileName,
                         TColours colours = TColours::Srgb);
