/*
 * Keeps picture snapshots in a vector with the oldest at the front: Add appends and evicts from
 * the front, while Undo takes from the back through Restore and Delete. A snapshot with a size
 * limit gets its target size from FitRect and its pixels from StretchBitmapToRect and
 * HalftoneCopy. Pictures enter and leave by Assign, so callers never hold the list's own bitmaps.
 */
#include "BitMapList.h"

#include "halftone.h"

TBitMapList::TBitMapList(QObject* owner) : QObject(owner) {}

TBitMapList::~TBitMapList() { Clear(); }

void TBitMapList::Add(const TBitmap& Graphic, const QString& Name, int MaxSize) {
  if (FMaxImages >= 0 && Count() >= FMaxImages) Delete(0);
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(Graphic);
  // An empty picture has no proportions to keep.
  if (MaxSize > 0 && !Graphic.Empty()) {
    TRect fitted;
    FitRect(Rect(0, 0, Graphic.Width(), Graphic.Height()), MaxSize, fitted);
    StretchBitmapToRect(*copy, fitted);
  }
  FItems.push_back({Name, std::move(copy)});
}

void TBitMapList::Undo(TBitmap& Graphic, bool Remove, QString& Name) {
  if (FItems.empty()) return;
  const int last = Count() - 1;
  // Restore must come first, because Delete destroys the bitmap it reads from.
  Restore(last, Graphic, Name);
  if (Remove) Delete(last);
}

void TBitMapList::Restore(int Index, TBitmap& Graphic, QString& Name) const {
  if (Index < 0 || Index >= Count()) return;
  Name = FItems[Index].Name;
  Graphic.Assign(*FItems[Index].Bitmap);
}

void TBitMapList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  FItems.erase(FItems.begin() + Index);
}

void TBitMapList::Clear() { FItems.clear(); }

void FitRect(const TRect& R, int Size, TRect& Fitted) {
  const int w = R.Right, h = R.Bottom;
  // With Size 300, a 6000 x 4000 source becomes 300 x 200, the height being 4000 * 300 / 6000.
  Fitted = w < h ? Rect(0, 0, MulDiv(w, Size, h), Size) : Rect(0, 0, Size, MulDiv(h, Size, w));
}

void StretchBitmapToRect(TBitmap& Bitmap, const TRect& R) {
  TBitmap resized;
  // HalftoneCopy takes its output size from the target, so this must be set before the call.
  resized.SetSize(R.Right, R.Bottom);
  HalftoneCopy(Bitmap, resized);
  Bitmap.Assign(resized);
}

void HalftoneCopy(const TBitmap& Source, TBitmap& Target) {
  const QImage averaged = HalftoneResample(Source.Image(), QSize(Target.Width(), Target.Height()),
                                           QRect(0, 0, Target.Width(), Target.Height()));
  // An empty source or target leaves the target as it is, as a block copy of nothing would.
  if (!averaged.isNull()) Target.SetImage(averaged);
}
