#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

// Test discovery only lists the cases, so it needs no application and no display.
int main(int argc, char** argv) {
  const bool listing = std::any_of(argv, argv + argc, [](const char* argument) {
    return std::strcmp(argument, "--gtest_list_tests") == 0;
  });
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
