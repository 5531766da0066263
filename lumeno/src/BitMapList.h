#pragma once
// The undo history: bitmaps of the picture as it was before each destructive command,
// oldest first. A stored bitmap shares the picture's pixels until one side changes, so
// saving a step costs no pixel copy.

#include "graphic.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TBitMapList : public QObject {
 public:
  // Empty, with MaxImages 15; freed with its owner.
  explicit TBitMapList(QObject* owner = nullptr);
  ~TBitMapList() override;

  // Capacity; negative means no limit. Setting it trims nothing until the next Add.
  int MaxImages() const { return FMaxImages; }
  void SetMaxImages(int value) { FMaxImages = value; }

  int Count() const { return int(FItems.size()); }

  // Saves a copy of Graphic as the newest entry, dropping the oldest one first when the
  // list is full. With MaxSize > 0 the copy is resampled so its longer side is MaxSize.
  void Add(const TBitmap& Graphic, const QString& Name, int MaxSize);
  // Puts the newest entry back into Graphic and Name, deleting it when Remove is true.
  // Changes nothing on an empty list.
  void Undo(TBitmap& Graphic, bool Remove, QString& Name);
  // Puts entry Index back into Graphic and Name; the entry stays. Nothing for an index
  // outside 0 .. Count - 1.
  void Restore(int Index, TBitmap& Graphic, QString& Name) const;
  // Removes entry Index; nothing for an index outside 0 .. Count - 1.
  void Delete(int Index);
  void Clear();

 private:
  struct Entry {
    QString Name;
    std::unique_ptr<TBitmap> Bitmap;
  };
  std::vector<Entry> FItems;
  int FMaxImages = 15;
};

// The rectangle from (0, 0) whose longer side is Size, in the proportions of
// R.Right x R.Bottom (R.Left and R.Top are ignored); a square takes the width's branch.
void FitRect(const TRect& R, int Size, TRect& Fitted);
// Resamples Bitmap (halftone) to R.Right x R.Bottom in the default pixel format.
void StretchBitmapToRect(TBitmap& Bitmap, const TRect& R);
// Area-averages the whole of Source onto the whole of Target, keeping Target's size.
void HalftoneCopy(const TBitmap& Source, TBitmap& Target);
