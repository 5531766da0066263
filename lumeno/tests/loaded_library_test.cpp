/*
 * Checks how library functions are found at run time, with the C library as the subject. One macro
 * list declares the members of a function table and also fills them, and two accessors hand the
 * table out through FunctionTable, each counting its fills in an atomic of its own. The tests read
 * these counts to show that a fill that throws is repeated at the next call, that a complete one
 * is kept, and that threads asking together share one fill.
 */
#include "loaded_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

namespace {

#define LIBC_FUNCTIONS(X) \
  X(strlen)               \
  X(memcmp)

struct TLibcFunctions {
  LIBC_FUNCTIONS(LUMENO_FUNCTION)
};

void FillLibc(const TLoadedLibrary& library,
              TLibcFunctions& table){LIBC_FUNCTIONS(LUMENO_FIND_FUNCTION)}

std::atomic<int> FlakyFills{0};
std::atomic<bool> FlakyFails{false};

// A table whose filling fails while FlakyFails is set, as a library without a function does.
const TLibcFunctions& Flaky() {
  return FunctionTable<TLibcFunctions>("libc.so.6", "testing",
                                       [](const TLoadedLibrary& library, TLibcFunctions& table) {
                                         // Counted before anything can throw, so failed fills
                                         // count as well.
                                         ++FlakyFills;
                                         FillLibc(library, table);
                                         // The failure comes after the real functions were looked
                                         // up, so the table has been written to when the exception
                                         // leaves.
                                         if (FlakyFails)
                                           library.Find<void (*)()>("lumeno_no_such_function");
                                       });
}

std::atomic<int> SharedFills{0};

const TLibcFunctions& Shared() {
  return FunctionTable<TLibcFunctions>("libc.so.6", "testing",
                                       [](const TLoadedLibrary& library, TLibcFunctions& table) {
                                         ++SharedFills;
                                         FillLibc(library, table);
                                       });
}

}  // namespace

TEST(LoadedLibraryTest, ALibraryOrFunctionThatIsNotThereIsNamedWithTheLoadersReason) {
  const struct {
    const char* library;
    const char* function;
    const char* reason;  // a part of what the loader says
  } cases[] = {
      {"liblumeno-none.so.0", "strlen", "liblumeno-none.so.0: cannot open shared object file"},
      {"libc.so.6", "lumeno_no_such_function", "undefined symbol: lumeno_no_such_function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    try {
      // The first case throws here, in the constructor; the second gets past it and throws in
      // Find.
      const TLoadedLibrary library(c.library, QStringLiteral("testing"));
      library.Find<void (*)()>(c.function);
      ADD_FAILURE() << "loaded";
    } catch (const ELibraryNotLoaded& error) {
      const QString prefix =
          QStringLiteral("testing needs %1, which could not be loaded: ").arg(c.library);
      EXPECT_TRUE(error.Message().startsWith(prefix)) << error.what();
      EXPECT_TRUE(error.Message().contains(QLatin1String(c.reason))) << error.what();
    }
  }
}

TEST(LoadedLibraryTest, ATableThatFailedToFillIsFilledAtTheNextCallAndThenKept) {
  FlakyFails = true;
  EXPECT_THROW(Flaky(), ELibraryNotLoaded);
  EXPECT_THROW(Flaky(), ELibraryNotLoaded);
  FlakyFails = false;
  EXPECT_EQ(Flaky().strlen("four"), 4U);
  FlakyFails = true;
  EXPECT_EQ(Flaky().memcmp("ab", "ab", 2), 0);
  // Two failed fills and one good one make 3; the fourth call finds the table filled, so
  // FlakyFails no longer matters.
  EXPECT_EQ(FlakyFills, 3);
}

// The batch's workers may all meet their first file of a format at once.
TEST(LoadedLibraryTest, WorkersAskingAtOnceFillTheTableOnceAndAllGetIt) {
  constexpr int kWorkers = 8;
  // Holds each thread until all eight have arrived, so that the calls to Shared() come close
  // together.
  std::latch start(kWorkers);
  // Sized beforehand, so each worker writes an element of its own without a lock; the elements are
  // read only after the joins.
  std::vector<const TLibcFunctions*> got(kWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i)
    workers.emplace_back([&, i] {
      start.arrive_and_wait();
      got[size_t(i)] = &Shared();
    });
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(SharedFills, 1);
  for (const TLibcFunctions* table : got) {
    ASSERT_EQ(table, got[0]);
    EXPECT_EQ(table->strlen("abc"), 3U);
  }
}
