#include "format_registry.h"

#include "codec_emf.h"
#include "codec_gif.h"
#include "codec_ico.h"
#include "codec_jpeg.h"
#include "codec_jpeg2000.h"
#include "codec_pcx.h"
#include "codec_png.h"
#include "codec_pnm.h"
#include "codec_targa.h"
#include "codec_tiff.h"

#include <QStringList>

const QList<TFileFormat>& FileFormats() {
  static const QList<TFileFormat> formats = [] {
    QList<TFileFormat> list;
    const auto add = [&](TGraphicClass graphicClass, const QString& description,
                         std::initializer_list<const char*> extensions) {
      for (const char* extension : extensions)
        list.append({QString::fromLatin1(extension), description, graphicClass});
    };
    add(TBitmap::Class(), QStringLiteral("Bitmaps"), {"bmp", "msk", "rle", "dib"});
    add(TIcon::Class(), QStringLiteral("Icons"), {"ico"});
    add(TMetafile::Class(), QStringLiteral("Enhanced Metafiles"), {"emf"});
    add(TJPEGImage::Class(), QStringLiteral("JPEG Image File"), {"jfif", "jpg", "jpe", "jpeg"});
    add(TTargaGraphic::Class(), QStringLiteral("Truevision images"),
        {"tga", "vst", "vda", "win", "icb"});
    add(TTIFFGraphic::Class(), QStringLiteral("TIFF images"), {"tif", "tiff", "fax"});
    add(TPCXGraphic::Class(), QStringLiteral("ZSoft Paintbrush images"), {"pcx", "pcc", "scr"});
    add(TPPMGraphic::Class(), QStringLiteral("Portable pixel/gray map images"),
        {"ppm", "pgm", "pbm"});
    add(TGIFImage::Class(), QStringLiteral("CompuServe Graphics Interchange Format"), {"gif"});
    add(TPNGObject::Class(), QStringLiteral("Portable Network Graphics"), {"png"});
    add(TJpeg2000Bitmap::Class(), QStringLiteral("JPEG 2000 images"), {"jp2", "j2k", "jpc"});
    return list;
  }();
  return formats;
}

TGraphicClass GraphicClassForExtension(const QString& extension) {
  const QString wanted = extension.toLower();
  for (const TFileFormat& format : FileFormats())
    if (format.Extension == wanted) return format.GraphicClass;
  return nullptr;
}

QString GraphicFileMask() {
  QStringList masks;
  for (const TFileFormat& format : FileFormats())
    if (!format.Extension.isEmpty()) masks.append(QStringLiteral("*.") + format.Extension);
  return masks.join(QLatin1Char(';'));
}
