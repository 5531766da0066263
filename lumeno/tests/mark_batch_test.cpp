// The batch engine without a window: the mark at other sizes, the names it writes under,
// the seam for a format's own writer, failures and cancelling.

#include "mark_batch.h"

#include "file_io.h"
#include "types.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

constexpr QRgb kKey = qRgb(0, 0, 0);
constexpr QRgb kInk = qRgb(240, 120, 60);

TMark KeyedMark(const QImage& pixels) {
  TMark mark;
  mark.Pixels = pixels;
  mark.Rule = {true, 180, true, RgbToColor(kKey)};
  return mark;
}

QImage Row(std::initializer_list<QRgb> pixels) {
  QImage row(int(pixels.size()), 1, QImage::Format_RGB32);
  int x = 0;
  for (QRgb pixel : pixels) row.setPixel(x++, 0, pixel);
  return row;
}

TEST(MarkBurnIn, ResamplingKeepsTheKeyOutOfTheMarksColours) {
  // Two thirds key: keyed out. A third key: the ink alone, not darkened by the key's black.
  EXPECT_EQ(MarkPixelsAt(KeyedMark(Row({kKey, kKey, kInk})), {1, 1}).pixel(0, 0),
            kKey | 0xFF000000);
  const QRgb third = MarkPixelsAt(KeyedMark(Row({kKey, kInk, kInk})), {1, 1}).pixel(0, 0);
  EXPECT_LE(std::abs(qRed(third) - qRed(kInk)), 1);
  EXPECT_LE(std::abs(qGreen(third) - qGreen(kInk)), 1);
  EXPECT_LE(std::abs(qBlue(third) - qBlue(kInk)), 1);
  // Without a key the black takes its share.
  TMark plain = KeyedMark(Row({kKey, kInk, kInk}));
  plain.Rule.ColorKey = false;
  EXPECT_EQ(qRed(MarkPixelsAt(plain, {1, 1}).pixel(0, 0)), 160);
  // The size it was placed at gives its pixels as they are.
  const QImage placed = Row({kKey, kInk, kInk});
  EXPECT_EQ(MarkPixelsAt(KeyedMark(placed), {3, 1}), placed);
}

TEST(MarkBurnIn, MarkOverTheEdgeIsCutOff) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(qRgb(0, 0, 255));
  QImage ink(3, 3, QImage::Format_RGB32);
  ink.fill(kInk);
  TMark mark;
  mark.Pixels = ink;  // no key, opaque
  BurnInMark(picture, mark, QRect(2, -1, 3, 3));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(picture.pixel(x, y), (x >= 2 && y <= 1) ? kInk : qRgb(0, 0, 255)) << x << "," << y;
}

TMarkRoute WritesNothing(const QString&, const QString&, const TMarkJob&) {
  return TMarkRoute::Reencoded;
}

class Batch : public ::testing::Test {
 protected:
  QString Touch(const QString& name) {
    const QString path = FDir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }
  QTemporaryDir FDir;
};

TEST_F(Batch, NamesFollowSaveAndAreNeverPromisedTwice) {
  const QStringList files{Touch("photo.tif"), Touch("photo.pcx"), Touch("photo.heic"),
                          Touch("photo.jpg"), Touch("other.png")};
  Touch("photo[1].jpg");
  Touch("other[1].bmp");  // another format's file takes no number from a PNG
  QStringList written;
  TBatchOptions options;
  options.Workers = 1;
  options.Writer = WritesNothing;
  TMarkBatch batch(files, TMarkJob{}, options);
  batch.OnDone = [&](const TBatchResult& result, int) {
    written << QFileInfo(result.Written).fileName();
  };
  batch.Run(std::atomic<bool>(false));
  // Formats lumeno does not write become bitmaps, a HEIC photo a JPEG, as Save has it; each
  // under a name of its own.
  EXPECT_EQ(written, (QStringList{"photo[1].tif", "photo[1].bmp", "photo[2].jpg", "photo[3].jpg",
                                  "other[1].png"}));
}

// A file that takes the chosen name between the choice and the write keeps it: the picture
// goes under the next number, or, under its own name in another folder, fails unless
// replacing was asked for.
TEST_F(Batch, AFileThatTakesTheChosenNameMeanwhileIsNeverReplaced) {
  struct Case {
    bool OutFolder, Overwrite;
    QString Appears, Written, Error;
  };
  const QString out = FDir.filePath("out");
  ASSERT_TRUE(QDir().mkpath(out));
  const Case cases[] = {
      {false, false, FDir.filePath("a[1].png"), FDir.filePath("a[2].png"), {}},
      {true, false, out + "/a.png", {}, "Cannot create file \"" + out + "/a.png\". It exists"},
      {true, true, out + "/a.png", out + "/a.png", {}},
  };
  for (const Case& c : cases) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QFile::remove(FDir.filePath("a[1].png"));
    QFile::remove(FDir.filePath("a[2].png"));
    TBatchOptions options;
    if (c.OutFolder) options.OutFolder = out;
    options.Overwrite = c.Overwrite;
    // Between the choice of the name and the write, another program writes that file.
    options.Writer = [&](const QString&, const QString& target, const TMarkJob&) {
      SaveBytesToFile(c.Appears, "theirs");
      SaveBytesToFile(target, "ours");
      return TMarkRoute::Reencoded;
    };
    TMarkBatch batch({Touch("a.png")}, TMarkJob{}, options);
    TBatchResult outcome;
    batch.OnDone = [&](const TBatchResult& result, int) { outcome = result; };
    batch.Run(std::atomic<bool>(false));
    EXPECT_EQ(outcome.Written, c.Written);
    EXPECT_EQ(outcome.Error, c.Error);
    const bool replaced = c.Written == c.Appears;
    EXPECT_EQ(ReadFileBytes(c.Appears), replaced ? "ours" : "theirs") << c.Appears.toStdString();
    if (!c.Written.isEmpty() && !replaced) {
      EXPECT_EQ(ReadFileBytes(c.Written), "ours");
    }
    // No scratch file is left behind.
    for (const QString& folder : {FDir.path(), out})
      for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
  }
}

// With SkipExisting a copy that is there, an earlier run's or one that another run writes
// meanwhile, is left as it is and its file skipped; a name that this run gives two files
// still fails the second. Each result tells the writer's route.
TEST_F(Batch, SkipExistingLeavesTheCopiesThatAreThere) {
  const QString out = FDir.filePath("out");
  ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(FDir.filePath("x")));
  SaveBytesToFile(out + "/done.png", "earlier");
  const QStringList files{Touch("done.png"), Touch("new.jpg"), Touch("raced.png"),
                          Touch("x/new.jpg")};
  TBatchOptions options;
  options.OutFolder = out;
  options.SkipExisting = true;
  options.Workers = 1;
  QStringList wrote;
  options.Writer = [&](const QString& source, const QString& target, const TMarkJob&) {
    wrote << source;
    if (source.endsWith("raced.png")) SaveBytesToFile(out + "/raced.png", "theirs");
    SaveBytesToFile(target, "ours");
    return source.endsWith(".jpg") ? TMarkRoute::Lossless : TMarkRoute::Reencoded;
  };
  TMarkBatch batch(files, TMarkJob{}, options);
  std::vector<TBatchResult> results;
  batch.OnDoneInOrder = [&](const TBatchResult& result) { results.push_back(result); };
  batch.Run(std::atomic<bool>(false));
  const struct {
    QString Written;
    TMarkRoute Route;
    QString Content;
  } expected[] = {{out + "/done.png", TMarkRoute::Skipped, "earlier"},
                  {out + "/new.jpg", TMarkRoute::Lossless, "ours"},
                  {out + "/raced.png", TMarkRoute::Skipped, "theirs"}};
  ASSERT_EQ(results.size(), 4u);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(results[i].Error, QString()) << i;
    EXPECT_EQ(results[i].Written, expected[i].Written) << i;
    EXPECT_EQ(results[i].Route, expected[i].Route) << i;
    EXPECT_EQ(ReadFileBytes(expected[i].Written), expected[i].Content) << i;
  }
  EXPECT_EQ(results[3].Error, "Cannot create file \"" + out +
                                  "/new.jpg\". Another picture of the same name is written there");
  EXPECT_EQ(wrote, (QStringList{files[1], files[2]}));
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"done.png", "new.jpg", "raced.png"}));
}

TEST_F(Batch, AFailureIsReportedAndTheRestGoOn) {
  const QStringList files{Touch("a.png"), Touch("b.png"), Touch("c.png")};
  TBatchOptions options;
  options.Writer = [](const QString& source, const QString& target, const TMarkJob&) {
    if (source.endsWith(QLatin1String("b.png")))
      throw EInvalidGraphic(QStringLiteral("b is broken"));
    QFile(target).open(QIODevice::WriteOnly);
    return TMarkRoute::Reencoded;
  };
  TMarkBatch batch(files, TMarkJob{}, options);
  std::vector<TBatchResult> results;
  int last = 0;
  batch.OnDone = [&](const TBatchResult& result, int finished) {
    results.push_back(result);
    last = finished;
  };
  batch.Run(std::atomic<bool>(false));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(last, 3);
  for (const TBatchResult& result : results) {
    const bool broken = result.Source.endsWith(QLatin1String("b.png"));
    EXPECT_EQ(result.Error, broken ? QStringLiteral("b is broken") : QString());
    EXPECT_EQ(result.Written.isEmpty(), broken);
  }
  EXPECT_TRUE(QFileInfo::exists(FDir.filePath("a[1].png")));
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath("b[1].png")));
}

TEST_F(Batch, CancelLetsTheStartedFileFinishAndStartsNoOther) {
  const QStringList files{Touch("a.png"), Touch("b.png"), Touch("c.png")};
  std::atomic<bool> cancel{false};
  TBatchOptions options;
  options.Workers = 1;
  int writes = 0;
  options.Writer = [&](const QString&, const QString&, const TMarkJob&) {
    cancel = true;  // the user cancels while the first file is written
    ++writes;
    return TMarkRoute::Reencoded;
  };
  TMarkBatch batch(files, TMarkJob{}, options);
  int done = 0;
  batch.OnDone = [&](const TBatchResult& result, int) {
    ++done;
    EXPECT_TRUE(result.Error.isEmpty());
  };
  batch.Run(cancel);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(done, 1);
}

TEST_F(Batch, WorkersShareTheFilesOut) {
  QStringList files;
  for (int i = 0; i < 40; ++i) files << Touch(QStringLiteral("p%1.png").arg(i));
  TBatchOptions options;
  options.Workers = 4;
  QStringList targets;
  options.Writer = WritesNothing;
  TMarkBatch batch(files, TMarkJob{}, options);
  // OnDone is called one call at a time.
  batch.OnDone = [&](const TBatchResult& result, int) { targets << result.Written; };
  EXPECT_EQ(batch.Workers(), 4);
  batch.Run(std::atomic<bool>(false));
  targets.sort();
  targets.removeDuplicates();
  EXPECT_EQ(targets.size(), 40);
}

// The first file ends last and the last file waits for the report of all before it: the
// report keeps the list's order, and it comes while files are still being written.
TEST_F(Batch, ResultsAreReportedInTheListsOrderAsSoonAsAllBeforeThemAreDone) {
  QStringList files;
  for (int i = 0; i < 8; ++i) files << Touch(QStringLiteral("p%1.png").arg(i));
  std::mutex lock;
  std::condition_variable changed;
  int written = 0, reported = 0;
  // A guard against a hang, not a measure: the waits are met at once when the order holds.
  const auto waitFor = [&](std::unique_lock<std::mutex>& held, const auto& ready) {
    EXPECT_TRUE(changed.wait_for(held, std::chrono::seconds(30), ready));
  };
  TBatchOptions options;
  options.Workers = 3;
  options.Writer = [&](const QString& source, const QString&, const TMarkJob&) {
    std::unique_lock held(lock);
    if (source == files.first()) waitFor(held, [&] { return written == 6; });
    if (source == files.last()) waitFor(held, [&] { return reported == 7; });
    ++written;
    changed.notify_all();
    return TMarkRoute::Reencoded;
  };
  TMarkBatch batch(files, TMarkJob{}, options);
  QStringList finishOrder, listedOrder;
  batch.OnDone = [&](const TBatchResult& result, int) { finishOrder << result.Source; };
  batch.OnDoneInOrder = [&](const TBatchResult& result) {
    listedOrder << result.Source;
    const std::lock_guard held(lock);
    ++reported;
    changed.notify_all();
  };
  batch.Run(std::atomic<bool>(false));
  EXPECT_EQ(listedOrder, files);
  EXPECT_NE(finishOrder, files);
}

}  // namespace
