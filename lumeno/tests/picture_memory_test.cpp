/*
 * Checks that NewPicture, a free function, reuses one block of memory while a TPictureMemory is
 * alive on the calling thread. The block is handed out again once no QImage holds it any more, so
 * the tests steer reuse through the lifetime of pictures and their copies, and compare addresses
 * to see it.
 */
#include "picture_memory.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PictureMemoryTest, HandsTheSameMemoryToOnePictureAfterAnother) {
  TPictureMemory memory;
  const uchar* first = nullptr;
  {
    QImage picture = NewPicture(300, 200, QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(300, 200));
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    picture.fill(Qt::red);
    first = picture.constBits();
  }
  // Both shapes need 60000 pixels, so the block released at the end of the scope above is large
  // enough. The old address is only compared, not read through.
  const QImage next = NewPicture(200, 300, QImage::Format_RGB32);
  EXPECT_EQ(next.constBits(), first);
  EXPECT_EQ(next.size(), QSize(200, 300));
}

TEST(PictureMemoryTest, GivesAPictureOfItsOwnWhileTheKeptOneIsInUse) {
  TPictureMemory memory;
  QImage held = NewPicture(64, 64, QImage::Format_RGB32);
  held.fill(Qt::blue);
  QImage other = NewPicture(64, 64, QImage::Format_RGB32);
  other.fill(Qt::green);
  EXPECT_NE(other.constBits(), held.constBits());
  EXPECT_EQ(held.pixel(10, 10), qRgb(0, 0, 255));
  // A copy keeps the memory in use as long as it lives.
  const QImage copy = held;
  // Clearing held does not release the block, since copy shares its pixels.
  held = QImage();
  EXPECT_NE(NewPicture(64, 64, QImage::Format_RGB32).constBits(), copy.constBits());
}

TEST(PictureMemoryTest, GrowsForALargerPicture) {
  TPictureMemory memory;
  // The result is dropped at once, so the small block is free, but too small for the next request.
  NewPicture(16, 16, QImage::Format_RGB32);
  QImage large = NewPicture(3000, 2000, QImage::Format_RGB32);
  ASSERT_FALSE(large.isNull());
  large.fill(Qt::white);
  EXPECT_EQ(large.pixel(2999, 1999), qRgb(255, 255, 255));
}

TEST(PictureMemoryTest, BelongsToTheThreadThatMadeItAndEndsWithIt) {
  const uchar* kept = nullptr;
  {
    TPictureMemory memory;
    kept = NewPicture(32, 32, QImage::Format_RGB32).constBits();
    // Joined at once, so the owner's request below runs after the other thread has ended and must
    // still find its block.
    std::thread([&] {
      const QImage elsewhere = NewPicture(32, 32, QImage::Format_RGB32);
      EXPECT_NE(elsewhere.constBits(), kept);
    }).join();
    EXPECT_EQ(NewPicture(32, 32, QImage::Format_RGB32).constBits(), kept);
  }
  // With the memory object gone, NewPicture must still deliver a usable picture.
  const QImage after = NewPicture(32, 32, QImage::Format_RGB32);
  EXPECT_FALSE(after.isNull());
}

}  // namespace
