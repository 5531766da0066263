/*
 * Checks the undo list: Add stores a bitmap, and Undo or Restore hands one back together with its
 * name. Most pictures are plain grey, so one pixel's level tells which entry came back. UndoAll
 * drains a list through Undo and so shows what a limit has kept, newest first. The last tests
 * cover the size arithmetic and the averaged shrinking used for entries stored smaller than the
 * picture.
 */
#include "BitMapList.h"
#include "halftone.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A bitmap filled with one grey level, so each picture of a sequence is recognisable.
TBitmap Grey(int level, int width = 6, int height = 4) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(level, level, level));
  TBitmap bitmap;
  bitmap.SetImage(image);
  return bitmap;
}

int LevelOf(const TBitmap& bitmap) { return qRed(bitmap.Image().pixel(0, 0)); }

// Undoes with Remove until nothing changes, returning the levels that came back.
std::vector<int> UndoAll(TBitMapList& list) {
  std::vector<int> levels;
  TBitmap picture = Grey(0);
  QString name;
  // Undo is called with true so that it removes the entry it gives back; with false Count would
  // not fall and the loop would never end.
  while (list.Count() > 0) {
    list.Undo(picture, true, name);
    levels.push_back(LevelOf(picture));
  }
  return levels;
}

TEST(BitMapListTest, StartsEmptyWithFifteenPlaces) {
  TBitMapList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.MaxImages(), 15);
}

TEST(BitMapListTest, KeepsTheNewestEntriesUpToMaxImages) {
  struct Case {
    int MaxImages;
    std::vector<int> Restored;
  };
  // Five levels, 10 to 50, are added under each limit. A limit of 4 drops only 10, a limit of 0
  // still keeps the newest entry, and -1 keeps all five.
  for (const Case& c :
       {Case{4, {50, 40, 30, 20}}, Case{0, {50}}, Case{-1, {50, 40, 30, 20, 10}}, Case{1, {50}}}) {
    TBitMapList list;
    list.SetMaxImages(c.MaxImages);
    for (int level = 10; level <= 50; level += 10) list.Add(Grey(level), "UnNamed", 0);
    EXPECT_EQ(UndoAll(list), c.Restored) << c.MaxImages;
  }
}

TEST(BitMapListTest, LoweringMaxImagesTrimsOneEntryPerAdd) {
  TBitMapList list;
  for (int level = 1; level <= 6; ++level) list.Add(Grey(level), "UnNamed", 0);
  list.SetMaxImages(2);
  // The new limit alone discards nothing. The next Add puts 7 in and drops only 1, so six entries
  // remain although the limit is 2.
  EXPECT_EQ(list.Count(), 6);
  list.Add(Grey(7), "UnNamed", 0);
  EXPECT_EQ(UndoAll(list), (std::vector<int>{7, 6, 5, 4, 3, 2}));
}

TEST(BitMapListTest, UndoGivesBackThePictureAsAddedAndItsName) {
  TBitmap picture = Grey(90, 5, 3);
  picture.SetTransparentColor(0x00123456);
  picture.SetTransparent(true);
  TBitMapList list;
  list.Add(picture, "first", 0);
  const TBitmap added = picture;
  // Size, a pixel and the transparency settings change after Add, so the checks below fail if the
  // stored entry follows the live picture.
  picture.SetSize(9, 9);
  picture.ScanLine(0)[0] = 7;
  picture.SetTransparent(false);
  picture.SetTransparentMode(tmAuto);

  QString name;
  list.Undo(picture, false, name);
  EXPECT_EQ(name, "first");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(picture.Image(), added.Image());
  EXPECT_EQ(picture.PixelFormat(), added.PixelFormat());
  EXPECT_TRUE(picture.Transparent());
  EXPECT_EQ(picture.TransparentMode(), tmFixed);
  EXPECT_EQ(picture.TransparentColor(), 0x00123456);
  list.Undo(picture, true, name);
  EXPECT_EQ(list.Count(), 0);
}

TEST(BitMapListTest, UndoOnAnEmptyListChangesNothing) {
  TBitMapList list;
  TBitmap picture = Grey(33);
  QString name = "kept";
  list.Undo(picture, true, name);
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(LevelOf(picture), 33);
}

TEST(BitMapListTest, RestoreAndDeleteIgnoreIndicesOutsideTheList) {
  TBitMapList list;
  list.Add(Grey(10), "a", 0);
  list.Add(Grey(20), "b", 0);
  // With two entries the valid indices are 0 and 1, so 2 is the first one past the end.
  for (const int index : {-1, 2, 99}) {
    TBitmap picture = Grey(5);
    QString name = "kept";
    list.Restore(index, picture, name);
    list.Delete(index);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(LevelOf(picture), 5);
    EXPECT_EQ(list.Count(), 2);
  }
  TBitmap picture;
  QString name;
  list.Restore(0, picture, name);
  EXPECT_EQ(name, "a");
  EXPECT_EQ(list.Count(), 2);
  // Deleting entry 0 moves "b" down to index 0.
  list.Delete(0);
  list.Restore(0, picture, name);
  EXPECT_EQ(name, "b");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(BitMapListTest, AStoredStepSharesThePixelsUntilThePictureChanges) {
  TBitmap picture = Grey(77, 64, 64);
  TBitMapList list;
  list.Add(picture, "UnNamed", 0);
  TBitmap stored;
  QString name;
  list.Restore(0, stored, name);
  // Equal addresses prove that no pixels were copied. constBits is needed because bits would
  // detach a shared QImage.
  EXPECT_EQ(stored.Image().constBits(), picture.Image().constBits());
  picture.ScanLine(0)[0] = 1;  // the picture now has pixels of its own
  EXPECT_NE(stored.Image().constBits(), picture.Image().constBits());
  list.Restore(0, stored, name);
  EXPECT_EQ(LevelOf(stored), 77);
}

TEST(BitMapListTest, FitRectGivesTheLongerSideTheSize) {
  struct Case {
    TRect Input;
    int Size;
    TRect Expected;
  };
  // The input's right and bottom serve as width and height: Rect(50, 70, 3, 2) counts as 3 x 2,
  // and its shorter side becomes 100 * 2 / 3 = 66.7, rounded to 67.
  for (const Case& c : {Case{Rect(0, 0, 400, 200), 100, Rect(0, 0, 100, 50)},
                        Case{Rect(0, 0, 200, 400), 100, Rect(0, 0, 50, 100)},
                        Case{Rect(0, 0, 300, 300), 100, Rect(0, 0, 100, 100)},
                        Case{Rect(50, 70, 3, 2), 100, Rect(0, 0, 100, 67)},
                        Case{Rect(0, 0, 10, 30), 200, Rect(0, 0, 67, 200)}}) {
    TRect fitted;
    FitRect(c.Input, c.Size, fitted);
    EXPECT_EQ(fitted, c.Expected) << c.Input.Right << "x" << c.Input.Bottom;
  }
}

TEST(BitMapListTest, MaxSizeStoresAnAreaAveragedCopy) {
  QImage image(40, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) image.setPixel(x, y, qRgb(x * 6, y * 12, (x + y) * 4));
  TBitmap picture;
  picture.SetImage(image);
  TBitMapList list;
  // The limit of 10 turns 40 x 20 into 10 x 5, so each stored pixel averages a 4 x 4 block.
  list.Add(picture, "UnNamed", 10);
  list.Add(TBitmap(), "empty", 10);  // nothing to shrink
  TBitmap stored;
  QString name;
  list.Restore(0, stored, name);
  EXPECT_EQ(stored.Width(), 10);
  EXPECT_EQ(stored.Height(), 5);
  EXPECT_EQ(stored.Image(), HalftoneResample(image, QSize(10, 5), QRect(0, 0, 10, 5)));
  EXPECT_EQ(picture.Width(), 40);
  list.Restore(1, stored, name);
  EXPECT_TRUE(stored.Empty());
}

TEST(BitMapListTest, HalftoneCopyKeepsTheTargetSizeAndAnEmptySourceCopiesNothing) {
  TBitmap source = Grey(100, 8, 8);
  TBitmap target = Grey(200, 3, 5);
  HalftoneCopy(source, target);
  EXPECT_EQ(target.Width(), 3);
  EXPECT_EQ(target.Height(), 5);
  EXPECT_EQ(LevelOf(target), 100);
  // An empty source leaves the level 100 from the first copy in place.
  HalftoneCopy(TBitmap(), target);
  EXPECT_EQ(LevelOf(target), 100);
}

}  // namespace
