#pragma once
// libjpeg keeps the coefficients of a whole picture (a progressive or multi-scan photo being
// decoded, or read to be written again) in block arrays that its memory manager takes from
// malloc: for a 24-megapixel photo 144 MB of fresh small pages, whose faults and clearing
// took a fifth of re-coding it. Here those arrays get memory of our own instead: a mapping
// per picture, its pages made present in one call and zero as the kernel hands them out (so
// libjpeg's clearing of pre-zeroed arrays is left out), or the memory a thread keeps from
// picture to picture (TCoefficientMemory). Everything else libjpeg allocates stays with its
// own memory manager.

#include <cstddef>
// jpeglib.h needs FILE.
#include <cstdio>

#include <jpeglib.h>

// Takes over the block-array methods of a libjpeg object just created (jpeg_create_*): the
// arrays it requests for the picture get memory of our own, released when the picture's pool
// is freed (jpeg_finish_*, jpeg_abort, jpeg_destroy). The object reaches arrays of its own
// and those of other objects set up so (jpeg_write_coefficients reads the source's arrays
// through the compress object) on the thread that set it up, where it must be used and
// destroyed. Fails through libjpeg's error_exit.
void KeepCoefficientsInOwnMemory(j_common_ptr info);

// While alive, the coefficient arrays of one picture at a time on the thread that made it
// (KeepCoefficientsInOwnMemory) are placed in this memory, grown when a picture needs more,
// so that a batch worker faults no pages after its first photo. Pictures whose objects are
// still alive when this ends must not exist.
class TCoefficientMemory {
 public:
  TCoefficientMemory();
  ~TCoefficientMemory();
  TCoefficientMemory(const TCoefficientMemory&) = delete;
  TCoefficientMemory& operator=(const TCoefficientMemory&) = delete;

  // The memory kept by the calling thread; null when there is none.
  static TCoefficientMemory* OfThisThread();

  // At least size bytes for one picture, from the start of which dirty bytes may hold an
  // earlier picture's data (the rest is zero); null while the memory is lent out, or when a
  // larger mapping is refused.
  unsigned char* Lend(std::size_t size, std::size_t& dirty);
  // Ends the loan; the picture wrote into at most the first used bytes.
  void GiveBack(std::size_t used);

 private:
  TCoefficientMemory* FPrevious;  // the memory the thread kept before, restored at the end
  unsigned char* FBytes = nullptr;
  std::size_t FSize = 0;
  std::size_t FDirty = 0;
  bool FLent = false;
};
