#pragma once
// Pixel memory kept from picture to picture by a thread that decodes many of about the same
// size, as a batch worker does: the kernel clears fresh pages for a new buffer, which for a
// 24-megapixel photo on every core at once took a quarter of the work.

#include <QImage>

#include <atomic>
#include <cstddef>

// While alive, NewPicture on the thread that made it hands out this memory, one picture at a
// time. It must outlive every picture made in it.
class TPictureMemory {
 public:
  TPictureMemory();
  ~TPictureMemory();
  TPictureMemory(const TPictureMemory&) = delete;
  TPictureMemory& operator=(const TPictureMemory&) = delete;

  // A picture in this memory, grown when it is too small; a null image while the last one
  // made here is still alive.
  QImage Picture(int width, int height, QImage::Format format);

 private:
  static void Released(void* memory);

  TPictureMemory* FPrevious;  // the memory the thread kept before, restored at the end
  unsigned char* FBytes = nullptr;
  std::size_t FSize = 0;
  std::atomic<bool> FInUse = false;
};

// A new picture: in the thread's kept memory when it has some free (TPictureMemory), else
// allocated with huge pages advised. Throws std::bad_alloc when there is no memory for it.
QImage NewPicture(int width, int height, QImage::Format format);
