#include "coefficient_memory.h"

#include <jerror.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Kept memory grows in steps of this, so that photos of about the same size share a mapping.
constexpr std::size_t kKeptStep = std::size_t(32) << 20;
// A page left free after each array, so that under AddressSanitizer running off its end
// meets poisoned memory.
constexpr std::size_t kGap = 4096;
// More than any picture's arrays can take; keeps the sums below from wrapping.
constexpr std::size_t kMaxBytes = std::size_t(1) << 46;
// libjpeg numbers the places that fail in the out-of-memory message; this is ours.
constexpr int kFailureCase = 100;

std::size_t RoundedUp(std::size_t size, std::size_t unit) {
  return (size + unit - 1) / unit * unit;
}

// A zero mapping of size bytes, the pages of its first `present` bytes made present at once:
// faulting them in one by one as libjpeg first reaches them costs more kernel time. Huge pages are
// not advised: on a virtual machine that hands freed memory back to its host, a picture's huge
// pages had to be faulted in by the host again and cost more than small ones, unless the run just
// before had freed them. Null when the kernel refuses the mapping.
unsigned char* MapZeroed(std::size_t size, std::size_t present) {
  void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) return nullptr;
  // When it fails (an older kernel, or no memory for all of it now) the pages come at first use.
  madvise(bytes, present, MADV_POPULATE_WRITE);
  return static_cast<unsigned char*>(bytes);
}

void Unmap(unsigned char* bytes, std::size_t size) {
  // Poisoning would outlive the mapping and hit whatever is mapped there next.
  ASAN_UNPOISON_MEMORY_REGION(bytes, size);
  munmap(bytes, size);
}

thread_local TCoefficientMemory* tKept = nullptr;

// A block array of the picture in memory of our own; libjpeg holds it as its
// jvirt_barray_ptr.
struct TBlockArray {
  JDIMENSION BlocksPerRow = 0;
  JDIMENSION Rows = 0;
  JDIMENSION MaxAccess = 0;
  bool PreZero = false;
  JBLOCKROW* RowPointers = nullptr;  // every row's; null until realized
  // Rows from the top that may still hold an earlier picture's data, and rows from the top
  // made zero (or written) since: a pre-zeroed array is cleared row by row as it is first
  // reached, while those rows are in the cache anyway.
  JDIMENSION DirtyRows = 0;
  JDIMENSION ZeroedRows = 0;
};

// What an object set up here holds, in its permanent pool: the memory methods libjpeg gave
// it, and the picture's arrays and their memory.
struct TObjectArrays {
  j_common_ptr Info = nullptr;
  jpeg_memory_mgr Library{};
  TObjectArrays* Next = nullptr;  // the thread's next object
  std::array<TBlockArray, MAX_COMPONENTS> Arrays{};
  int Count = 0;
  unsigned char* Memory = nullptr;  // null until the arrays are realized
  std::size_t Size = 0;
  TCoefficientMemory* Lender = nullptr;  // null when Memory is a mapping of the object's own
};

thread_local TObjectArrays* tObjects = nullptr;

// The methods are set only on objects of this thread's list.
TObjectArrays& ObjectOf(j_common_ptr info) {
  TObjectArrays* object = tObjects;
  while (object->Info != info) object = object->Next;
  return *object;
}

// The array behind a handle when it is one of ours, whichever object of the thread made it.
TBlockArray* OwnArray(jvirt_barray_ptr handle) {
  for (TObjectArrays* object = tObjects; object; object = object->Next)
    for (int i = 0; i < object->Count; ++i)
      if (reinterpret_cast<jvirt_barray_ptr>(&object->Arrays[std::size_t(i)]) == handle)
        return &object->Arrays[std::size_t(i)];
  return nullptr;
}

void ReleaseArrays(TObjectArrays& object) {
  if (object.Lender)
    object.Lender->GiveBack(object.Size);
  else if (object.Memory)
    Unmap(object.Memory, object.Size);
  object.Memory = nullptr;
  object.Size = 0;
  object.Lender = nullptr;
  object.Count = 0;
}

jvirt_barray_ptr RequestBlockArray(j_common_ptr info, int pool, boolean preZero,
                                   JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess) {
  TObjectArrays& object = ObjectOf(info);
  // Anything but a picture's array requested before its memory is taken stays libjpeg's.
  if (pool != JPOOL_IMAGE || object.Count == MAX_COMPONENTS || object.Memory)
    return object.Library.request_virt_barray(info, pool, preZero, blocksPerRow, rows, maxAccess);
  TBlockArray& array = object.Arrays[std::size_t(object.Count++)];
  array = TBlockArray{};
  array.BlocksPerRow = blocksPerRow;
  array.Rows = rows;
  array.MaxAccess = maxAccess;
  array.PreZero = preZero != FALSE;
  return reinterpret_cast<jvirt_barray_ptr>(&array);
}

// Exits through the object's error_exit, as libjpeg's own memory manager does.
[[noreturn]] void Fail(j_common_ptr info, int code) {
  ERREXIT1(info, code, kFailureCase);
  std::abort();  // error_exit does not return
}

[[noreturn]] void FailOutOfMemory(j_common_ptr info) { Fail(info, JERR_OUT_OF_MEMORY); }

// Lays the arrays out one after another, kGap apart; their offsets and the bytes in all.
std::size_t LayOut(j_common_ptr info, const TObjectArrays& object,
                   std::array<std::size_t, MAX_COMPONENTS>& offsets) {
  std::size_t total = 0;
  for (int i = 0; i < object.Count; ++i) {
    const TBlockArray& array = object.Arrays[std::size_t(i)];
    const std::size_t rowBytes = std::size_t(array.BlocksPerRow) * sizeof(JBLOCK);
    if (array.Rows != 0 && rowBytes > kMaxBytes / array.Rows) FailOutOfMemory(info);
    offsets[std::size_t(i)] = total;
    total = RoundedUp(total + rowBytes * array.Rows + kGap, kGap);
    if (total > kMaxBytes) FailOutOfMemory(info);
  }
  const long limit = info->mem->max_memory_to_use;
  if (limit > 0 && total > std::size_t(limit)) FailOutOfMemory(info);
  return total;
}

// Takes the memory for the arrays: the thread's kept memory when it is free, else a mapping
// of the object's own. Gives how many of its bytes an earlier picture wrote.
std::size_t TakeMemory(j_common_ptr info, TObjectArrays& object, std::size_t total) {
  object.Size = total;
  std::size_t dirty = 0;
  if (TCoefficientMemory* kept = TCoefficientMemory::OfThisThread()) {
    object.Memory = kept->Lend(total, dirty);
    if (object.Memory) {
      object.Lender = kept;
      return dirty;
    }
  }
  object.Memory = MapZeroed(object.Size, object.Size);
  if (!object.Memory) FailOutOfMemory(info);
  return 0;
}

void RealizeArrays(j_common_ptr info) {
  TObjectArrays& object = ObjectOf(info);
  object.Library.realize_virt_arrays(info);
  if (object.Count == 0 || object.Memory) return;
  std::array<std::size_t, MAX_COMPONENTS> offsets{};
  const std::size_t total = LayOut(info, object, offsets);
  const std::size_t dirty = TakeMemory(info, object, total);
  ASAN_POISON_MEMORY_REGION(object.Memory, object.Size);
  for (int i = 0; i < object.Count; ++i) {
    TBlockArray& array = object.Arrays[std::size_t(i)];
    const std::size_t offset = offsets[std::size_t(i)];
    const std::size_t rowBytes = std::size_t(array.BlocksPerRow) * sizeof(JBLOCK);
    auto* rows = static_cast<JBLOCKROW*>(info->mem->alloc_large(
        info, JPOOL_IMAGE, std::max<std::size_t>(array.Rows, 1) * sizeof(JBLOCKROW)));
    unsigned char* start = object.Memory + offset;
    for (JDIMENSION row = 0; row < array.Rows; ++row)
      rows[row] = reinterpret_cast<JBLOCKROW>(start + rowBytes * row);
    ASAN_UNPOISON_MEMORY_REGION(start, rowBytes * array.Rows);
    array.DirtyRows = dirty > offset && rowBytes > 0
                          ? JDIMENSION(std::min<std::size_t>(
                                array.Rows, RoundedUp(dirty - offset, rowBytes) / rowBytes))
                          : 0;
    array.ZeroedRows = 0;
    array.RowPointers = rows;
  }
}

JBLOCKARRAY AccessBlockArray(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start,
                             JDIMENSION count, boolean writable) {
  TBlockArray* array = OwnArray(handle);
  if (!array)
    return ObjectOf(info).Library.access_virt_barray(info, handle, start, count, writable);
  if (!array->RowPointers || count > array->MaxAccess || start > array->Rows ||
      count > array->Rows - start)
    Fail(info, JERR_BAD_VIRTUAL_ACCESS);
  const JDIMENSION end = start + count;
  if (array->PreZero && end > array->ZeroedRows) {
    const JDIMENSION dirtyEnd = std::min(end, array->DirtyRows);
    if (array->ZeroedRows < dirtyEnd)
      std::memset(array->RowPointers[array->ZeroedRows], 0,
                  std::size_t(dirtyEnd - array->ZeroedRows) * array->BlocksPerRow * sizeof(JBLOCK));
    array->ZeroedRows = end;
  }
  return array->RowPointers + start;
}

void FreePool(j_common_ptr info, int pool) {
  TObjectArrays& object = ObjectOf(info);
  if (pool == JPOOL_IMAGE) ReleaseArrays(object);
  object.Library.free_pool(info, pool);
}

void RestoreLibraryMethods(jpeg_memory_mgr& methods, const jpeg_memory_mgr& library) {
  methods.request_virt_barray = library.request_virt_barray;
  methods.realize_virt_arrays = library.realize_virt_arrays;
  methods.access_virt_barray = library.access_virt_barray;
  methods.free_pool = library.free_pool;
  methods.self_destruct = library.self_destruct;
}

void SelfDestruct(j_common_ptr info) {
  TObjectArrays** link = &tObjects;
  while ((*link)->Info != info) link = &(*link)->Next;
  TObjectArrays& object = **link;
  ReleaseArrays(object);
  *link = object.Next;
  // libjpeg destroys the object with its own methods; that frees the record too.
  RestoreLibraryMethods(*info->mem, object.Library);
  info->mem->self_destruct(info);
}

}  // namespace

void KeepCoefficientsInOwnMemory(j_common_ptr info) {
  if (info->mem->self_destruct == SelfDestruct) return;
  void* place = info->mem->alloc_small(info, JPOOL_PERMANENT, sizeof(TObjectArrays));
  auto* object = new (place) TObjectArrays;
  object->Info = info;
  object->Library = *info->mem;
  object->Next = tObjects;
  tObjects = object;
  info->mem->request_virt_barray = RequestBlockArray;
  info->mem->realize_virt_arrays = RealizeArrays;
  info->mem->access_virt_barray = AccessBlockArray;
  info->mem->free_pool = FreePool;
  info->mem->self_destruct = SelfDestruct;
}

TCoefficientMemory::TCoefficientMemory() : FPrevious(tKept) { tKept = this; }

TCoefficientMemory::~TCoefficientMemory() {
  tKept = FPrevious;
  if (FBytes) Unmap(FBytes, FSize);
}

TCoefficientMemory* TCoefficientMemory::OfThisThread() { return tKept; }

unsigned char* TCoefficientMemory::Lend(std::size_t size, std::size_t& dirty) {
  if (FLent) return nullptr;
  if (size > FSize) {
    if (FBytes) Unmap(FBytes, FSize);
    FSize = RoundedUp(size, kKeptStep);
    // Only the pages asked for: a small picture's arrays (a marked band) would otherwise wait
    // for the whole step.
    FBytes = MapZeroed(FSize, size);
    FDirty = 0;
    if (!FBytes) {
      FSize = 0;
      return nullptr;
    }
  }
  FLent = true;
  dirty = FDirty;
  return FBytes;
}

void TCoefficientMemory::GiveBack(std::size_t used) {
  FLent = false;
  FDirty = std::max(FDirty, used);
  ASAN_POISON_MEMORY_REGION(FBytes, FSize);
}
