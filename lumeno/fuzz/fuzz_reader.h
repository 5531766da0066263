#pragma once
// The body of every reader's fuzz target: decode the input, draw the result into a
// small picture, and accept the reader's own errors as the only way to fail.

#include "codec_emf.h"
#include "codec_ico.h"
#include "graphic.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

inline int FuzzReader(TGraphicClass graphicClass, const std::uint8_t* data, std::size_t size) {
  QBuffer stream;
  stream.setData(reinterpret_cast<const char*>(data), qsizetype(size));
  stream.open(QIODevice::ReadOnly);
  std::unique_ptr<TGraphic> graphic = graphicClass->Create();
  try {
    graphic->LoadFromStream(stream);
  } catch (const Exception&) {
    return 0;
  }
  // Drawing runs the rest of the reader's work: metafile records, and icon entries
  // scaled to 64 as the toolbox draws them. Drawing a large raster picture only costs
  // time in Qt, so it is left out.
  QImage canvas(64, 64, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  if (const auto* icon = dynamic_cast<const TIcon*>(graphic.get()))
    icon->DrawScaled(painter, QRect(0, 0, 64, 64));
  else if (graphic->ClassType() == TMetafile::Class() ||
           std::int64_t(graphic->Width()) * graphic->Height() <= (1 << 20))
    graphic->Draw(painter, 0, 0);
  return 0;
}
