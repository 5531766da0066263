// The picture list on its own, as a batch run walks it: no window involved.

#include "picture_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PictureListTest, StepsStopAtTheEndsAndNeedTwoFiles) {
  // No value means no step. At the last of five files Next gives none, yet Last still answers 4;
  // with one file even Last gives none.
  const struct {
    int Count;
    int Index;
    TBrowseStep Step;
    std::optional<int> Expected;
  } cases[] = {
      {5, 0, TBrowseStep::Next, 1},
      {5, 4, TBrowseStep::Next, std::nullopt},
      {5, 3, TBrowseStep::Previous, 2},
      {5, 0, TBrowseStep::Previous, std::nullopt},
      {5, 2, TBrowseStep::First, 0},
      {5, 2, TBrowseStep::Last, 4},
      {5, 4, TBrowseStep::Last, 4},
      {1, 0, TBrowseStep::Last, std::nullopt},
      {0, 0, TBrowseStep::First, std::nullopt},
  };
  for (const auto& c : cases) {
    TPictureList list;
    for (int i = 0; i < c.Count; ++i) list.Files << QString("/p/%1.png").arg(i);
    list.Index = c.Index;
    EXPECT_EQ(list.IndexAfter(c.Step), c.Expected) << c.Count << " " << c.Index;
  }
}

// A folder lists by name as people read names, whatever order the file system keeps.
TEST(PictureListTest, AFolderListsInNaturalOrder) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"p8.jpg", "a1.png", "r6.gif", "img10.jpg", "img2.jpg", "Img3.png",
                           "g1.bmp", "img2.JPG", "scan100.tif", "scan20.tif"}) {
    // Empty files are enough, since the listing goes by name and not by content.
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QStringList listed;
  AddFolderImages(folder.path(), listed);
  QStringList names;
  for (const QString& path : listed) names << QFileInfo(path).fileName();
  // Digits compare as numbers, so img2 comes before img10 and scan20 before scan100. Case does not
  // separate Img3 from the other img names; it only settles the tie between img2.JPG and img2.jpg.
  EXPECT_EQ(names, (QStringList{"a1.png", "g1.bmp", "img2.JPG", "img2.jpg", "Img3.png", "img10.jpg",
                                "p8.jpg", "r6.gif", "scan20.tif", "scan100.tif"}));
}

TEST(PictureListTest, TakesAFoldersPicturesOrThePictureNamesAndKeepsTheCurrentName) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"a.png", "b.txt", ".c.png"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  TPictureList list;
  // Values that tell a reset from a field left alone: Take must set Index back to 0 and leave
  // Current.
  list.Current = "shown";
  list.Index = 3;
  // The folder comes first, so its pictures alone are taken: the text file, the hidden picture and
  // the further name are all left out.
  list.Take({folder.path(), "/elsewhere/d.png"});
  EXPECT_EQ(list.Files, QStringList{folder.filePath("a.png")});
  EXPECT_EQ(list.Index, 0);
  EXPECT_EQ(list.Current, "shown");

  // A second Take replaces the list. Plain names are filtered by extension, in either case, though
  // no such files exist.
  list.Take({"/p/x.jpg", "/p/y.txt", "/p/z.GIF"});
  EXPECT_EQ(list.Files, (QStringList{"/p/x.jpg", "/p/z.GIF"}));
  list.Index = 1;
  list.Clear();
  EXPECT_TRUE(list.Files.isEmpty());
  EXPECT_EQ(list.Index, 0);
  EXPECT_EQ(list.Current, "shown");
}

TEST(PictureListTest, StartUpNamesAreAbsoluteAndClean) {
  // Relative names are joined to the given folder, ".." is resolved and a final slash dropped.
  // Names that begin with dashes are treated as files here, not as options.
  const struct {
    QStringList Names;
    QStringList Expected;
  } cases[] = {
      {{}, {}},
      {{"a.jpg", "/p/b.png"}, {"/work/a.jpg", "/p/b.png"}},
      {{"x/../c.gif", "-dash.png", "--"}, {"/work/c.gif", "/work/-dash.png", "/work/--"}},
      {{"folder/"}, {"/work/folder"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartUpNames(c.Names, "/work"), c.Expected) << c.Names.join(' ').toStdString();
}

}  // namespace
