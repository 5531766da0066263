#include "emf_record_player.h"

#include "codec_bmp.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <uemf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>

namespace {

constexpr std::uint32_t kStockObject = 0x80000000;
constexpr std::uint32_t kWorldTransformSet = 4;  // MWT_SET, newer than the other modes
constexpr qsizetype kMaxSavedStates = 1024;
// Glyphs drawn larger than this on the device are filled as outlines.
constexpr double kLargestGlyphPixels = 2048;

QColor ColorRef(std::uint32_t value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QPen MakePen(std::uint32_t style, std::int32_t width, std::uint32_t color, bool extended) {
  const std::uint32_t line = style & U_PS_STYLE_MASK;
  if (line == U_PS_NULL) return QPen(Qt::NoPen);
  QPen pen(ColorRef(color));
  // 0: one device pixel whatever the mapping; no real drawing needs wider than 65535.
  pen.setWidthF(width <= 0 ? 0.0 : double(std::min(width, 65535)));
  pen.setCosmetic(width <= 0);
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                        Qt::DashDotDotLine};
  pen.setStyle(line < 5 ? styles[line] : Qt::SolidLine);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  if (extended) {
    const std::uint32_t cap = style & U_PS_ENDCAP_MASK, join = style & U_PS_JOIN_MASK;
    if (cap == U_PS_ENDCAP_SQUARE) pen.setCapStyle(Qt::SquareCap);
    if (cap == U_PS_ENDCAP_FLAT) pen.setCapStyle(Qt::FlatCap);
    if (join == U_PS_JOIN_BEVEL) pen.setJoinStyle(Qt::BevelJoin);
    if (join == U_PS_JOIN_MITER) pen.setJoinStyle(Qt::MiterJoin);
  }
  return pen;
}

QBrush MakeBrush(std::uint32_t style, std::uint32_t color, std::uint32_t hatch) {
  if (style == U_BS_NULL) return QBrush(Qt::NoBrush);
  if (style == U_BS_HATCHED) {
    static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                             Qt::FDiagPattern, Qt::BDiagPattern,
                                             Qt::CrossPattern, Qt::DiagCrossPattern};
    return QBrush(ColorRef(color), hatch <= U_HS_DIAGCROSS ? hatches[hatch] : Qt::CrossPattern);
  }
  return QBrush(ColorRef(color));
}

// A logical font: the record's face, height, weight and slant; escapement in tenths of a degree,
// counterclockwise. A negative height is the characters' em height, a positive one the cell's.
struct TFont {
  QString Face;
  std::int32_t Height = 0;
  int Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  std::int32_t Escapement = 0;
};

TFont MakeFont(const TByteReader& r) {
  TFont font;
  font.Height = r.I32(12);
  font.Escapement = r.I32(20);
  font.Weight = int(std::clamp<std::int32_t>(r.I32(28), 0, 1000));
  font.Italic = r.U8(32) != 0;
  font.Underline = r.U8(33) != 0;
  font.StrikeOut = r.U8(34) != 0;
  for (int i = 0; i < 32 && r.U16(40 + 2 * i) != 0; ++i) font.Face += QChar(r.U16(40 + 2 * i));
  return font;
}

using TObject = std::variant<QPen, QBrush, TFont>;

TObject StockObject(std::uint32_t index) {
  switch (index & ~kStockObject) {
    case 1:
      return QBrush(QColor(0xC0, 0xC0, 0xC0));
    case 2:
      return QBrush(QColor(0x80, 0x80, 0x80));
    case 3:
      return QBrush(QColor(0x40, 0x40, 0x40));
    case 4:
      return QBrush(Qt::black);
    case 5:
      return QBrush(Qt::NoBrush);
    case 6:
      return MakePen(U_PS_SOLID, 0, 0xFFFFFF, false);
    case 7:
    case 19:
      return MakePen(U_PS_SOLID, 0, 0, false);
    case 8:
      return QPen(Qt::NoPen);
    default:
      return QBrush(Qt::white);  // the white and DC brushes, and what we do not draw with
  }
}

// Replays a record stream onto a painter; without a painter it only checks the records.
class TRecordPlayer {
 public:
  TRecordPlayer(const TByteReader& data, QPainter* painter, const QTransform& base,
                QSizeF pixelsPerMm)
      : FData(data), FPainter(painter), FBase(base), FPixelsPerMm(pixelsPerMm) {
    // The caller's own clip, in the painter's device pixels, bounds every clip of the records.
    if (painter && painter->hasClipping())
      FOuterClip = painter->worldTransform().map(painter->clipPath());
    UpdateTransform();
  }

  void Play(std::int64_t at) {
    for (int number = 1; at < FData.Size(); ++number) {
      if (!FData.Has(at, 8))
        throw EInvalidGraphic(QStringLiteral("the record stream is truncated"));
      const std::uint32_t type = FData.U32(at), size = FData.U32(at + 4);
      if (size < 8 || size % 4 != 0)
        throw EInvalidGraphic(
            QStringLiteral("record %1 has a damaged size of %2 bytes").arg(number).arg(size));
      if (!FData.Has(at, size))
        throw EInvalidGraphic(
            QStringLiteral("record %1 runs past the end: the file is truncated").arg(number));
      if (type == U_EMR_EOF) return;
      try {
        Record(type, FData.Sub(at, size));
      } catch (const EInvalidGraphic& error) {
        throw EInvalidGraphic(QStringLiteral("record %1 (type %2) is damaged: %3")
                                  .arg(number)
                                  .arg(type)
                                  .arg(error.Message()));
      }
      at += size;
    }
  }

 private:
  struct TState {
    QPen Pen = MakePen(U_PS_SOLID, 0, 0, false);
    QBrush Brush = QBrush(Qt::white);
    int BkMode = U_OPAQUE;
    QColor BkColor = Qt::white;
    int MapMode = U_MM_TEXT;
    QPointF WindowOrg, ViewportOrg;
    QSizeF WindowExt{1, 1}, ViewportExt{1, 1};
    QTransform World;
    Qt::FillRule FillRule = Qt::OddEvenFill;
    QPointF Current;
    TFont Font;
    QColor TextColor = Qt::black;
    std::uint32_t TextAlign = U_TA_DEFAULT;
    bool Clockwise = false;
    // The clipping region in device units, as GDI keeps it; nothing while drawing is not
    // clipped.
    std::optional<QPainterPath> Clip;
  };

  static QPointF Point(const TByteReader& r, std::int64_t at) {
    return QPointF(r.I32(at), r.I32(at + 4));
  }

  static QPolygonF Points(const TByteReader& r, std::int64_t at, std::int64_t count, bool small) {
    const int bytes = small ? 4 : 8;
    r.Span(at, count * bytes);
    QPolygonF points;
    points.reserve(qsizetype(count));
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t p = at + i * bytes;
      points.append(small ? QPointF(r.I16(p), r.I16(p + 2)) : Point(r, p));
    }
    return points;
  }

  // GDI leaves out the right and bottom edges when it outlines a box.
  QRectF Box(const TByteReader& r, std::int64_t at) const {
    QRectF box = QRectF(Point(r, at), Point(r, at + 8)).normalized();
    if (FState.Pen.style() != Qt::NoPen) box.adjust(0, 0, -1, -1);
    return box;
  }

  QTransform PageTransform() const {
    const TState& s = FState;
    double sx = 1, sy = 1;
    const auto fixed = [&](double millimetersPerUnit) {
      sx = FPixelsPerMm.width() * millimetersPerUnit;
      sy = -FPixelsPerMm.height() * millimetersPerUnit;
    };
    switch (s.MapMode) {
      case U_MM_LOMETRIC:
        fixed(0.1);
        break;
      case U_MM_HIMETRIC:
        fixed(0.01);
        break;
      case U_MM_LOENGLISH:
        fixed(0.254);
        break;
      case U_MM_HIENGLISH:
        fixed(0.0254);
        break;
      case U_MM_TWIPS:
        fixed(25.4 / 1440);
        break;
      case U_MM_ISOTROPIC:
      case U_MM_ANISOTROPIC:
        sx = s.ViewportExt.width() / s.WindowExt.width();
        sy = s.ViewportExt.height() / s.WindowExt.height();
        if (s.MapMode == U_MM_ISOTROPIC) {
          const double scale = std::min(std::abs(sx), std::abs(sy));
          sx = std::copysign(scale, sx);
          sy = std::copysign(scale, sy);
        }
        break;
      default:
        break;
    }
    return QTransform(sx, 0, 0, sy, s.ViewportOrg.x() - s.WindowOrg.x() * sx,
                      s.ViewportOrg.y() - s.WindowOrg.y() * sy);
  }

  QTransform LogicalToDevice() const { return FState.World * PageTransform(); }

  void UpdateTransform() {
    if (FPainter) FPainter->setWorldTransform(LogicalToDevice() * FBase);
  }

  // Gives the painter the state's clipping region, within the caller's clip.
  void ApplyClip() {
    if (!FPainter) return;
    FPainter->setWorldTransform(QTransform());
    if (FOuterClip)
      FPainter->setClipPath(*FOuterClip);
    else
      FPainter->setClipping(false);
    if (FState.Clip)
      FPainter->setClipPath(FBase.map(*FState.Clip),
                            FOuterClip ? Qt::IntersectClip : Qt::ReplaceClip);
    UpdateTransform();
  }

  // The whole of the painter's device, in device units: the region that an unclipped state
  // draws into.
  QPainterPath Everywhere() const {
    QPainterPath all;
    if (FPainter && FPainter->device())
      all.addRect(FBase.inverted().mapRect(
          QRectF(0, 0, FPainter->device()->width(), FPainter->device()->height())));
    return all;
  }

  // Combines the clipping region with a region in device units as the record's mode says
  // (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY); another mode changes nothing.
  void CombineClip(std::uint32_t mode, const QPainterPath& region) {
    std::optional<QPainterPath>& clip = FState.Clip;
    const QPainterPath current = clip ? *clip : Everywhere();
    switch (mode) {
      case U_RGN_AND:
        clip = current.intersected(region);
        break;
      case U_RGN_OR:
        if (clip) clip = current.united(region);
        break;
      case U_RGN_XOR:
        clip = current.united(region).subtracted(current.intersected(region));
        break;
      case U_RGN_DIFF:
        clip = current.subtracted(region);
        break;
      case U_RGN_COPY:
        clip = region;
        break;
      default:
        return;
    }
    ApplyClip();
  }

  // A rectangle of a clip record in logical units, its right and bottom edges left out as
  // GDI leaves them, in device units.
  QPainterPath ClipRect(const TByteReader& r) const {
    QPainterPath rect;
    rect.addRect(QRectF(Point(r, 8), Point(r, 16)).normalized());
    return LogicalToDevice().map(rect);
  }

  // EMR_EXTSELECTCLIPRGN: a region of device rectangles; an empty one with RGN_COPY ends
  // clipping.
  void SelectClipRegion(const TByteReader& r) {
    const std::int64_t size = r.U32(8);
    const std::uint32_t mode = r.U32(12);
    if (size == 0) {
      if (mode == U_RGN_COPY) {
        FState.Clip.reset();
        ApplyClip();
      }
      return;
    }
    const TByteReader region = r.Sub(16, size);
    const std::int64_t count = region.U32(8);
    region.Span(32, count * 16);
    QPainterPath rects;
    for (std::int64_t i = 0; i < count; ++i)
      rects.addRect(QRectF(Point(region, 32 + 16 * i), Point(region, 40 + 16 * i)).normalized());
    CombineClip(mode, rects);
  }

  void Paint(const QPainterPath& path, bool fill, bool stroke = true) {
    if (!FPainter) return;
    QPainterPath filled = path;
    filled.setFillRule(FState.FillRule);
    if (fill && FState.Brush.style() != Qt::NoBrush) {
      if (FState.Brush.style() >= Qt::HorPattern && FState.Brush.style() <= Qt::DiagCrossPattern &&
          FState.BkMode == U_OPAQUE)
        FPainter->fillPath(filled, FState.BkColor);
      FPainter->fillPath(filled, FState.Brush);
    }
    if (stroke && FState.Pen.style() != Qt::NoPen) FPainter->strokePath(filled, FState.Pen);
  }

  // A figure of its own (a polygon, a box, an ellipse): drawn, or added to the open path.
  void Figure(const QPainterPath& figure, bool fill) {
    if (!FInBracket) {
      Paint(figure, fill);
      return;
    }
    FPath.addPath(figure);
    FFigureOpen = false;
  }

  // Starts the open path's figure at the current position unless one is open.
  void ContinueFigure() {
    if (FFigureOpen) return;
    FPath.moveTo(FState.Current);
    FFigureStart = FState.Current;
    FFigureOpen = true;
  }

  void MoveTo(QPointF to) {
    FState.Current = to;
    FFigureOpen = false;
  }

  // Lines from the current position through the points, which becomes the last of them.
  void LineTo(const QPolygonF& points) {
    if (points.isEmpty()) return;
    if (FInBracket) {
      ContinueFigure();
      for (const QPointF& point : points) FPath.lineTo(point);
    } else {
      Polyline(QPolygonF({FState.Current}) + points, false);
    }
    FState.Current = points.last();
  }

  // Bezier curves from the current position, three points each.
  void BezierTo(const QPolygonF& points) {
    if (points.size() < 3) return;
    QPainterPath curves(FState.Current);
    for (qsizetype i = 0; i + 2 < points.size(); i += 3)
      curves.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (FInBracket) {
      ContinueFigure();
      FPath.connectPath(curves);
    } else {
      Paint(curves, false);
    }
    FState.Current = curves.currentPosition();
  }

  void Polyline(const QPolygonF& points, bool closed) {
    if (points.size() < 2) return;
    QPainterPath path;
    path.addPolygon(points);
    if (closed) path.closeSubpath();
    Figure(path, closed);
  }

  // Bezier curves from their own first point; the current position stays.
  void Beziers(const QPolygonF& points) {
    if (points.size() < 4) return;
    QPainterPath path(points[0]);
    for (qsizetype i = 1; i + 2 < points.size(); i += 3)
      path.cubicTo(points[i], points[i + 1], points[i + 2]);
    Figure(path, false);
  }

  void BeginPath() {
    FInBracket = true;
    FPath = QPainterPath();
    FFigureOpen = false;
  }

  void CloseFigure() {
    if (!FInBracket || !FFigureOpen) return;
    FPath.closeSubpath();
    FState.Current = FFigureStart;
    FFigureOpen = false;
  }

  // Paints the path that the bracket collected and discards it.
  void PaintPath(bool fill, bool stroke) {
    FInBracket = false;
    Paint(FPath, fill, stroke);
    FPath = QPainterPath();
  }

  // The elliptic arc of the box from the ray through start to the ray through end, in the
  // drawing direction; the points need not lie on the ellipse.
  QPainterPath Arc(const QRectF& box, QPointF start, QPointF end) const {
    const QPointF centre = box.center();
    const double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
    // Qt's angles run counterclockwise on the screen along the ellipse's parameter.
    const auto angle = [&](QPointF p) {
      return std::atan2(-(p.y() - centre.y()) / ry, (p.x() - centre.x()) / rx) * 180 / M_PI;
    };
    const double from = angle(start);
    double sweep = std::fmod(angle(end) - from + 720, 360);
    if (sweep == 0) sweep = 360;
    if (FState.Clockwise) sweep -= 360;
    QPainterPath path;
    path.arcMoveTo(box, from);
    path.arcTo(box, from, sweep);
    return path;
  }

  void ArcRecord(std::uint32_t type, const TByteReader& r) {
    QPainterPath arc = Arc(Box(r, 8), Point(r, 24), Point(r, 32));
    // Qt makes no arc of a null box (a 1 x 1 box outlined by a pen shrinks to one), so such a
    // record draws nothing and leaves the current position.
    if (arc.elementCount() == 0) return;
    switch (type) {
      case U_EMR_ARC:
        Figure(arc, false);
        break;
      case U_EMR_ARCTO: {
        const QPointF arcStart = arc.elementAt(0);
        if (FInBracket) {
          LineTo(QPolygonF({arcStart}));
          FPath.connectPath(arc);
        } else {
          Polyline(QPolygonF({FState.Current, arcStart}), false);
          Paint(arc, false);
        }
        FState.Current = arc.currentPosition();
        break;
      }
      case U_EMR_CHORD:
        arc.closeSubpath();
        Figure(arc, true);
        break;
      default: {  // pie
        // A path of a lone move counts as empty and would not be connected to.
        QPainterPath pie(Box(r, 8).center());
        pie.lineTo(arc.elementAt(0));
        pie.connectPath(arc);
        pie.closeSubpath();
        Figure(pie, true);
        break;
      }
    }
  }

  // The font of the state at its height in device pixels.
  static QFont DeviceFont(const TFont& logical, double pixels) {
    QFont font(logical.Face.isEmpty() ? QStringLiteral("DejaVu Sans") : logical.Face);
    font.setWeight(QFont::Weight(std::clamp(logical.Weight, 1, 1000)));
    font.setItalic(logical.Italic);
    font.setUnderline(logical.Underline);
    font.setStrikeOut(logical.StrikeOut);
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    if (logical.Height > 0) {  // a cell height: scale the em down to fit it
      const double cell = QFontMetricsF(font).height();
      if (cell > 0) font.setPixelSize(std::max(1, int(std::lround(pixels * pixels / cell))));
    }
    return font;
  }

  // EMR_EXTTEXTOUTW: the string at its reference point, aligned by the text alignment, in the
  // selected font and the text colour. Glyphs stay upright whatever way the mapping turns y.
  void Text(const TByteReader& r) {
    const QPointF reference = Point(r, 36);
    const std::int64_t count = r.U32(44), offset = r.U32(48);
    const uchar* units = r.Span(offset, count * 2);
    QString text;
    for (std::int64_t i = 0; i < count; ++i)
      text += QChar(char16_t(units[2 * i] | units[2 * i + 1] << 8));
    if (!FPainter || text.isEmpty()) return;
    const TState& s = FState;
    const QTransform logical = s.World * PageTransform();
    const QPointF at = logical.map(reference);
    const double height =
        std::abs(double(s.Font.Height)) * std::hypot(logical.m21(), logical.m22());
    const QFont font = DeviceFont(s.Font, height == 0 ? 12 : height);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    const std::uint32_t horizontal = s.TextAlign & U_TA_CENTER,
                        vertical = s.TextAlign & U_TA_BASELINE;
    const double x = horizontal == U_TA_CENTER ? -width / 2 : horizontal == U_TA_RIGHT ? -width : 0;
    const double y = vertical == U_TA_BASELINE ? 0
                     : vertical == U_TA_BOTTOM ? -metrics.descent()
                                               : metrics.ascent();
    FPainter->save();
    FPainter->setWorldTransform(FBase);
    FPainter->translate(at);
    FPainter->rotate(std::atan2(logical.m12(), logical.m11()) * 180 / M_PI -
                     s.Font.Escapement / 10.0);
    if (s.BkMode == U_OPAQUE)
      FPainter->fillRect(QRectF(x, y - metrics.ascent(), width, metrics.height()), s.BkColor);
    // Qt's glyph cache fails on glyphs that the mapping makes huge on the device (it read
    // through a null bitmap): those are filled as outlines.
    const double deviceScale =
        std::max(std::hypot(FBase.m11(), FBase.m12()), std::hypot(FBase.m21(), FBase.m22()));
    if (font.pixelSize() * deviceScale <= kLargestGlyphPixels) {
      FPainter->setFont(font);
      FPainter->setPen(s.TextColor);
      FPainter->drawText(QPointF(x, y), text);
    } else {
      QPainterPath outline;
      outline.addText(QPointF(x, y), font, text);
      FPainter->fillPath(outline, s.TextColor);
    }
    FPainter->restore();
  }

  // The polygons of a POLYPOLYGON or POLYPOLYLINE record.
  void PolyPoly(const TByteReader& r, bool small, bool closed) {
    const std::int64_t polygons = r.U32(24), total = r.U32(28);
    const QPolygonF points = Points(r, 32 + polygons * 4, total, small);
    QPainterPath path;
    std::int64_t first = 0;
    for (std::int64_t i = 0; i < polygons; ++i) {
      const std::int64_t count = r.U32(32 + i * 4);
      if (count > total - first)
        throw EInvalidGraphic(QStringLiteral("the polygon counts exceed the points"));
      path.addPolygon(points.mid(qsizetype(first), qsizetype(count)));
      if (closed) path.closeSubpath();
      first += count;
    }
    Figure(path, closed);
  }

  QPainter::CompositionMode ModeFor(std::uint32_t rop) {
    switch (rop) {
      case U_SRCAND:
        return QPainter::RasterOp_SourceAndDestination;
      case U_SRCPAINT:
        return QPainter::RasterOp_SourceOrDestination;
      case U_SRCINVERT:
        return QPainter::RasterOp_SourceXorDestination;
      default:
        return QPainter::CompositionMode_SourceOver;
    }
  }

  QImage Dib(const TByteReader& r, std::int64_t bmiAt, std::int64_t bmiSize, std::int64_t bitsAt,
             std::int64_t bitsSize, bool* bottomUp = nullptr) {
    if (!r.Has(bmiAt, bmiSize) || !r.Has(bitsAt, bitsSize))
      throw EInvalidGraphic(QStringLiteral("its bitmap lies outside the record"));
    TDib dib = DecodeDib(r.Sub(0, bitsAt + bitsSize), bmiAt, bitsAt);
    if (bottomUp) *bottomUp = dib.BottomUp;
    if (dib.Image.format() == QImage::Format_ARGB32) return OpaqueRgb32(std::move(dib.Image));
    return dib.Image;
  }

  // Draws the source rectangle of a record's bitmap into the destination rectangle.
  // Without a bitmap, the block transfer fills the destination with the brush or a colour.
  void Blit(const TByteReader& r, QRectF dest, QRectF source, std::int64_t bmiAt,
            std::int64_t bmiSize, std::int64_t bitsAt, std::int64_t bitsSize, std::uint32_t rop,
            bool sourceFromBottom) {
    if (bmiSize == 0) {
      if (!FPainter) return;
      if (rop == U_PATCOPY) FPainter->fillRect(dest, FState.Brush);
      if (rop == U_BLACKNESS) FPainter->fillRect(dest, Qt::black);
      if (rop == U_WHITENESS) FPainter->fillRect(dest, Qt::white);
      return;
    }
    bool bottomUp = false;
    const QImage image = Dib(r, bmiAt, bmiSize, bitsAt, bitsSize, &bottomUp);
    if (sourceFromBottom && bottomUp)
      source.moveTop(image.height() - source.top() - source.height());
    if (!FPainter || source.width() == 0 || source.height() == 0) return;
    FPainter->save();
    FPainter->setCompositionMode(ModeFor(rop));
    FPainter->translate(dest.topLeft());
    FPainter->scale(dest.width() / source.width(), dest.height() / source.height());
    FPainter->drawImage(QPointF(0, 0), image, source);
    FPainter->restore();
  }

  void SetObject(std::uint32_t index, const TObject& object) {
    if (index != 0 && !(index & kStockObject)) FObjects.insert(index, object);
  }

  void Select(std::uint32_t index) {
    TObject object;
    if (index & kStockObject)
      object = StockObject(index);
    else if (FObjects.contains(index))
      object = FObjects.value(index);
    else
      return;
    if (const QPen* pen = std::get_if<QPen>(&object))
      FState.Pen = *pen;
    else if (const QBrush* brush = std::get_if<QBrush>(&object))
      FState.Brush = *brush;
    else
      FState.Font = std::get<TFont>(object);
  }

  void ModifyWorld(const TByteReader& r, bool modify) {
    qreal m[6];
    for (int i = 0; i < 6; ++i) {
      float value;
      const std::uint32_t bits = r.U32(8 + 4 * i);
      std::memcpy(&value, &bits, 4);
      if (!std::isfinite(value)) return;  // no sensible drawing follows from it
      m[i] = value;
    }
    const QTransform xform(m[0], m[1], m[2], m[3], m[4], m[5]);
    const std::uint32_t mode = modify ? r.U32(32) : kWorldTransformSet;
    if (mode == U_MWT_IDENTITY)
      FState.World = QTransform();
    else if (mode == U_MWT_LEFTMULTIPLY)
      FState.World = xform * FState.World;
    else if (mode == U_MWT_RIGHTMULTIPLY)
      FState.World = FState.World * xform;
    else if (mode == kWorldTransformSet)
      FState.World = xform;
    UpdateTransform();
  }

  void Record(std::uint32_t type, const TByteReader& r) {
    TState& s = FState;
    switch (type) {
      case U_EMR_POLYGON:
      case U_EMR_POLYGON16:
        Polyline(Points(r, 28, r.U32(24), type == U_EMR_POLYGON16), true);
        break;
      case U_EMR_POLYLINE:
      case U_EMR_POLYLINE16:
        Polyline(Points(r, 28, r.U32(24), type == U_EMR_POLYLINE16), false);
        break;
      case U_EMR_POLYLINETO:
      case U_EMR_POLYLINETO16:
        LineTo(Points(r, 28, r.U32(24), type == U_EMR_POLYLINETO16));
        break;
      case U_EMR_POLYBEZIER:
      case U_EMR_POLYBEZIER16:
        Beziers(Points(r, 28, r.U32(24), type == U_EMR_POLYBEZIER16));
        break;
      case U_EMR_POLYBEZIERTO:
      case U_EMR_POLYBEZIERTO16:
        BezierTo(Points(r, 28, r.U32(24), type == U_EMR_POLYBEZIERTO16));
        break;
      case U_EMR_POLYPOLYGON:
      case U_EMR_POLYPOLYGON16:
        PolyPoly(r, type == U_EMR_POLYPOLYGON16, true);
        break;
      case U_EMR_POLYPOLYLINE:
      case U_EMR_POLYPOLYLINE16:
        PolyPoly(r, type == U_EMR_POLYPOLYLINE16, false);
        break;
      case U_EMR_MOVETOEX:
        MoveTo(Point(r, 8));
        break;
      case U_EMR_LINETO:
        LineTo(QPolygonF({Point(r, 8)}));
        break;
      case U_EMR_RECTANGLE: {
        QPainterPath path;
        path.addRect(Box(r, 8));
        Figure(path, true);
        break;
      }
      case U_EMR_ELLIPSE: {
        QPainterPath path;
        path.addEllipse(Box(r, 8));
        Figure(path, true);
        break;
      }
      case U_EMR_ROUNDRECT: {
        QPainterPath path;
        path.addRoundedRect(Box(r, 8), r.I32(24) / 2.0, r.I32(28) / 2.0);
        Figure(path, true);
        break;
      }
      case U_EMR_ARC:
      case U_EMR_ARCTO:
      case U_EMR_CHORD:
      case U_EMR_PIE:
        ArcRecord(type, r);
        break;
      case U_EMR_SETARCDIRECTION:
        s.Clockwise = r.U32(8) == U_AD_CLOCKWISE;
        break;
      case U_EMR_BEGINPATH:
        BeginPath();
        break;
      case U_EMR_ENDPATH:
        FInBracket = false;
        break;
      case U_EMR_SELECTCLIPPATH: {
        QPainterPath path = FPath;
        path.setFillRule(s.FillRule);
        CombineClip(r.U32(8), LogicalToDevice().map(path.simplified()));
        FInBracket = false;
        FPath = QPainterPath();
        break;
      }
      case U_EMR_ABORTPATH:
        FInBracket = false;
        FPath = QPainterPath();
        break;
      case U_EMR_INTERSECTCLIPRECT:
        CombineClip(U_RGN_AND, ClipRect(r));
        break;
      case U_EMR_EXCLUDECLIPRECT:
        CombineClip(U_RGN_DIFF, ClipRect(r));
        break;
      case U_EMR_EXTSELECTCLIPRGN:
        SelectClipRegion(r);
        break;
      case U_EMR_OFFSETCLIPRGN:
        if (s.Clip) {
          const QTransform toDevice = LogicalToDevice();
          const QPointF by = toDevice.map(Point(r, 8)) - toDevice.map(QPointF(0, 0));
          s.Clip->translate(by);
          ApplyClip();
        }
        break;
      case U_EMR_CLOSEFIGURE:
        CloseFigure();
        break;
      case U_EMR_FILLPATH:
        PaintPath(true, false);
        break;
      case U_EMR_STROKEPATH:
        PaintPath(false, true);
        break;
      case U_EMR_STROKEANDFILLPATH:
        PaintPath(true, true);
        break;
      case U_EMR_EXTCREATEFONTINDIRECTW:
        SetObject(r.U32(8), MakeFont(r));
        break;
      case U_EMR_SETTEXTCOLOR:
        s.TextColor = ColorRef(r.U32(8));
        break;
      case U_EMR_SETTEXTALIGN:
        s.TextAlign = r.U32(8);
        break;
      case U_EMR_EXTTEXTOUTW:
        Text(r);
        break;
      case U_EMR_SETPIXELV:
        if (FPainter) FPainter->fillRect(QRectF(Point(r, 8), QSizeF(1, 1)), ColorRef(r.U32(16)));
        break;
      case U_EMR_CREATEPEN:
        SetObject(r.U32(8), MakePen(r.U32(12), r.I32(16), r.U32(24), false));
        break;
      case U_EMR_EXTCREATEPEN:
        SetObject(r.U32(8), r.U32(36) == U_BS_NULL
                                ? QPen(Qt::NoPen)
                                : MakePen(r.U32(28), r.I32(32), r.U32(40), true));
        break;
      case U_EMR_CREATEBRUSHINDIRECT:
        SetObject(r.U32(8), MakeBrush(r.U32(12), r.U32(16), r.U32(20)));
        break;
      case U_EMR_CREATEMONOBRUSH:
      case U_EMR_CREATEDIBPATTERNBRUSHPT:
        SetObject(r.U32(8), QBrush(Dib(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28))));
        break;
      case U_EMR_SELECTOBJECT:
        Select(r.U32(8));
        break;
      case U_EMR_DELETEOBJECT:
        FObjects.remove(r.U32(8));
        break;
      case U_EMR_SETBKMODE:
        s.BkMode = int(r.U32(8));
        break;
      case U_EMR_SETBKCOLOR:
        s.BkColor = ColorRef(r.U32(8));
        break;
      case U_EMR_SETPOLYFILLMODE:
        s.FillRule = r.U32(8) == U_WINDING ? Qt::WindingFill : Qt::OddEvenFill;
        break;
      case U_EMR_SETMAPMODE:
        s.MapMode = int(r.U32(8));
        UpdateTransform();
        break;
      case U_EMR_SETWINDOWORGEX:
        s.WindowOrg = Point(r, 8);
        UpdateTransform();
        break;
      case U_EMR_SETVIEWPORTORGEX:
        s.ViewportOrg = Point(r, 8);
        UpdateTransform();
        break;
      case U_EMR_SETWINDOWEXTEX:
      case U_EMR_SETVIEWPORTEXTEX: {
        const QSizeF extent(r.I32(8), r.I32(12));
        if (extent.width() == 0 || extent.height() == 0) break;  // GDI refuses a zero extent
        (type == U_EMR_SETWINDOWEXTEX ? s.WindowExt : s.ViewportExt) = extent;
        UpdateTransform();
        break;
      }
      case U_EMR_SETWORLDTRANSFORM:
        ModifyWorld(r, false);
        break;
      case U_EMR_MODIFYWORLDTRANSFORM:
        ModifyWorld(r, true);
        break;
      case U_EMR_SAVEDC:
        // GDI's SaveDC fails when it runs out of room; past this depth (far beyond any real
        // drawing) a save is dropped, so a stream of saves cannot take gigabytes.
        if (FSaved.size() < kMaxSavedStates) FSaved.append(s);
        break;
      case U_EMR_RESTOREDC: {
        const std::int64_t relative = r.I32(8);
        const std::int64_t index = relative > 0 ? relative - 1 : FSaved.size() + relative;
        if (index < 0 || index >= FSaved.size()) break;
        s = FSaved[qsizetype(index)];
        FSaved.resize(qsizetype(index));
        ApplyClip();  // and the restored transform
        break;
      }
      case U_EMR_BITBLT:
        Blit(r, QRectF(r.I32(24), r.I32(28), r.I32(32), r.I32(36)),
             QRectF(r.I32(44), r.I32(48), r.I32(32), r.I32(36)), r.U32(84), r.U32(88), r.U32(92),
             r.U32(96), r.U32(40), false);
        break;
      case U_EMR_STRETCHBLT:
        Blit(r, QRectF(r.I32(24), r.I32(28), r.I32(32), r.I32(36)),
             QRectF(r.I32(44), r.I32(48), r.I32(100), r.I32(104)), r.U32(84), r.U32(88), r.U32(92),
             r.U32(96), r.U32(40), false);
        break;
      case U_EMR_STRETCHDIBITS:
        Blit(r, QRectF(r.I32(24), r.I32(28), r.I32(72), r.I32(76)),
             QRectF(r.I32(32), r.I32(36), r.I32(40), r.I32(44)), r.U32(48), r.U32(52), r.U32(56),
             r.U32(60), r.U32(68), true);
        break;
      default:
        break;  // not drawn here
    }
  }

  const TByteReader& FData;
  QPainter* FPainter;
  QTransform FBase;
  QSizeF FPixelsPerMm;
  std::optional<QPainterPath> FOuterClip;
  TState FState;
  QList<TState> FSaved;
  QHash<std::uint32_t, TObject> FObjects;
  // Between BeginPath and EndPath figures are collected here instead of drawn; the path
  // stays until a FillPath, StrokePath or StrokeAndFillPath paints it.
  bool FInBracket = false;
  QPainterPath FPath;
  bool FFigureOpen = false;
  QPointF FFigureStart;
};

}  // namespace

void PlayEmfRecords(const TByteReader& data, std::int64_t at, QPainter* painter,
                    const QTransform& base, QSizeF pixelsPerMm) {
  TRecordPlayer(data, painter, base, pixelsPerMm).Play(at);
}
