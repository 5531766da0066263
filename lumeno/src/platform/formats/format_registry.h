#pragma once
// The one table of picture formats. Everything that lists formats is derived from it: the
// registry that the picture holder reads by, the toolbox's choice of reader by name, the
// writers, the extensions that drops take and the filters of both windows' file dialogs.
// A format is one row.

#include "graphic.h"
#include "picture_metadata.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class TMetadataUse { None, Read, Kept };

// What a run may choose of how a picture is encoded.
struct TWriteSettings {
  // 1..100, for the lossy formats that take it (JPEG, WebP); none: the program's own.
  std::optional<int> Quality;
};

struct TFileFormat {
  TGraphicClass GraphicClass;
  QString Description;
  // Lower case, no dot. Registered: what the registry maps to the reader (each extension
  // occurs in one row). ChosenByName: what the toolbox's reader choice by name knows.
  QStringList Registered;
  QStringList ChosenByName;
  // The extension that the format is written under, which the dialogs list and drops
  // take, and its name in the dialogs; empty for a format that is only read.
  QString Written;
  QString DialogName;
  // Writes a bitmap that is not empty in the format with the program's settings, those of
  // the run's settings the format takes put first, atomically, with what the format keeps of
  // the metadata (JPEG, PNG and WebP keep it, the others none); nullptr when Written is empty.
  void (*Write)(const TBitmap& bitmap, const QString& fileName, const TPictureMetadata& metadata,
                const TWriteSettings& settings);
  // Whether a file's first bytes are this format's signature; nullptr for a format whose
  // first bytes prove nothing, which is known by its name alone.
  bool (*Recognises)(const QByteArray& head);
  // For a format that is only read: the written extension that Save gives the numbered copy
  // of such a file; empty to keep the rule of the original formats (a bitmap).
  QString SiblingAs = {};
  // Whether its files hold metadata that lumeno reads (EXIF, XMP, ...), and whether Write
  // keeps it: a save reads a source's metadata only when both hold.
  TMetadataUse Metadata = TMetadataUse::None;
  // Whether Write carries the bitmap's colour profile (TGraphic::PixelProfile): the pixels of
  // a wide-gamut photo then stay as stored; other formats are written in sRGB.
  bool CarriesProfile = false;
};

// The quality that JPEG files are written at.
constexpr int kJpegQuality = 90;

// Every format, the written ones first in the order the dialogs list them.
const QList<TFileFormat>& FileFormats();
// The reader that the registry maps the extension (no dot, any case) to, or nullptr.
TGraphicClass GraphicClassForExtension(const QString& extension);
// The reader that the toolbox chooses by the extension (no dot, any case), or nullptr.
TGraphicClass GraphicClassChosenByName(const QString& extension);
// The reader of the format whose signature the file's bytes begin with, or nullptr.
TGraphicClass GraphicClassOfContent(const QByteArray& data);
// How many of a file's first bytes the signatures look at, at most.
constexpr qsizetype kSignatureLength = 64;
// The description of the reader's format ("Portable Network Graphics"); empty for none.
QString FormatDescription(TGraphicClass graphicClass);
// The extension (no dot) that Save writes the numbered copy of a file of the extension under:
// the format's SiblingAs, else the extension itself.
QString SiblingExtension(const QString& extension);
// Whether a copy may take metadata from the file: false only for a format whose files hold
// none (bitmaps, icons, ...); an unknown one may.
bool MayHoldMetadata(const QString& fileName);
// The format written under the extension (no dot, any case): every extension the format is
// read by, or nullptr.
const TFileFormat* WrittenFormat(const QString& extension);
// "*.bmp;*.msk;..." over every registered extension.
QString GraphicFileMask();
// The extensions that both the registry and the toolbox's choice by name read, each with its
// dot: ".bmp.jpg.jpeg...". (".wmf" is chosen by name only to be refused as a Windows metafile.)
QString ReadExtensions();
// The "Description|*.a;*.b|..." filter of the file dialogs: all written formats together,
// then each alone; every description starts with indent.
QString PictureDialogFilter(const QString& indent);
