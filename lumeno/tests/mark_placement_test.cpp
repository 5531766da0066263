// The rule of placement: a mark placed by hand on one picture is carried to others by its
// nearest anchor, and the command line's anchor, size and margin.

#include "mark_placement.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct CarryCase {
  const char* Name;
  QRect Placed;  // on a 400 x 300 picture
  QSize Picture;
  QRect Expected;
};

// Distances and sizes follow the shorter side: 300 on the picture placed on, 300, 450,
// 600 on the others. Expected rectangles are worked out by hand from the anchor's edges.
const CarryCase kCarryCases[] = {
    {"same size", {350, 250, 40, 30}, {400, 300}, {350, 250, 40, 30}},
    {"same size, odd spot", {123, 45, 67, 89}, {400, 300}, {123, 45, 67, 89}},
    {"landscape twice", {350, 250, 40, 30}, {800, 600}, {700, 500, 80, 60}},
    {"portrait, same short side", {350, 250, 40, 30}, {300, 400}, {250, 350, 40, 30}},
    {"portrait twice", {350, 250, 40, 30}, {600, 1200}, {500, 1100, 80, 60}},
    {"one and a half", {350, 250, 40, 30}, {600, 450}, {525, 375, 60, 45}},
    {"nw", {10, 20, 40, 30}, {600, 800}, {20, 40, 80, 60}},
    {"n", {190, 5, 40, 30}, {600, 800}, {280, 10, 80, 60}},
    {"ne", {340, 10, 40, 30}, {600, 800}, {480, 20, 80, 60}},
    {"w", {5, 135, 40, 30}, {600, 800}, {10, 370, 80, 60}},
    {"c", {180, 135, 40, 30}, {600, 800}, {260, 370, 80, 60}},
    {"c, off centre", {170, 140, 40, 30}, {600, 800}, {240, 380, 80, 60}},
    {"e", {350, 140, 40, 30}, {600, 800}, {500, 380, 80, 60}},
    {"sw", {0, 270, 40, 30}, {600, 800}, {0, 740, 80, 60}},
    {"s", {180, 260, 40, 30}, {600, 800}, {260, 720, 80, 60}},
    {"se", {350, 250, 40, 30}, {600, 800}, {500, 700, 80, 60}},
    {"halved, one pixel kept", {398, 299, 1, 1}, {200, 150}, {198, 149, 1, 1}},
    // 360 x 60 would stick out of a picture 300 wide: 300 x 50, still 10, 20 from the middle
    // of the bottom edge.
    {"too wide for portrait", {30, 220, 360, 60}, {300, 400}, {10, 330, 300, 50}},
    {"placed partly outside, same size", {380, 290, 40, 30}, {400, 300}, {380, 290, 40, 30}},
};

class Carry : public ::testing::TestWithParam<CarryCase> {};

TEST_P(Carry, KeepsAnchorDistanceAndSizeByTheShorterSide) {
  const CarryCase& c = GetParam();
  EXPECT_EQ(CarryPlacement({QSize(400, 300), c.Placed}, c.Picture), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Placement, Carry, ::testing::ValuesIn(kCarryCases), [](const auto& info) {
  std::string name = info.param.Name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(Placement, NearestAnchorOfEachNinth) {
  const QSize picture(900, 600);
  const struct {
    QRect Mark;
    TAnchor Expected;
  } cases[] = {
      {{0, 0, 10, 10}, TAnchor::NorthWest},
      {{440, 10, 20, 20}, TAnchor::North},
      {{850, 0, 50, 50}, TAnchor::NorthEast},
      {{0, 290, 20, 20}, TAnchor::West},
      {{400, 250, 100, 100}, TAnchor::Centre},
      {{880, 300, 20, 20}, TAnchor::East},
      {{0, 590, 10, 10}, TAnchor::SouthWest},
      {{430, 560, 40, 40}, TAnchor::South},
      {{700, 500, 100, 60}, TAnchor::SouthEast},
      // Centre (225, 150), equally far from nw, n, w and c: the first in row order.
      {{200, 130, 50, 40}, TAnchor::NorthWest},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnchorName(NearestAnchor(picture, c.Mark)), AnchorName(c.Expected))
        << c.Mark.x() << "," << c.Mark.y();
}

TEST(Placement, AnchorNamesRoundTrip) {
  for (const char* name : {"nw", "n", "ne", "w", "c", "e", "sw", "s", "se"}) {
    const std::optional<TAnchor> anchor = AnchorNamed(QString::fromLatin1(name));
    ASSERT_TRUE(anchor) << name;
    EXPECT_EQ(AnchorName(*anchor), QString::fromLatin1(name));
  }
  EXPECT_FALSE(AnchorNamed(QStringLiteral("SE")));
  EXPECT_FALSE(AnchorNamed(QStringLiteral("x")));
}

TEST(Placement, LengthsAreFractionsOrPixels) {
  const QSize photo(1000, 800);
  EXPECT_EQ(LengthNamed(QStringLiteral("0.25"))->On(photo), 200);
  EXPECT_EQ(LengthNamed(QStringLiteral("400px"))->On(photo), 400);
  for (const char* wrong : {"", "px", "-0.1", "1.5", "abc", "nan", "12pt"})
    EXPECT_FALSE(LengthNamed(QString::fromLatin1(wrong))) << wrong;
}

TEST(Placement, PlaceMarkByAnchorSizeAndMargin) {
  const QSize photo(1000, 800);
  const TLength quarter{0.25, false}, margin{0.05, false};
  const struct {
    TAnchor Anchor;
    QSize Mark;
    TLength Size;
    QRect Expected;
  } cases[] = {
      {TAnchor::SouthEast, {200, 100}, quarter, {760, 660, 200, 100}},
      {TAnchor::NorthWest, {200, 100}, quarter, {40, 40, 200, 100}},
      {TAnchor::North, {200, 100}, quarter, {400, 40, 200, 100}},
      {TAnchor::Centre, {200, 100}, quarter, {400, 350, 200, 100}},
      {TAnchor::West, {100, 200}, {400, true}, {40, 200, 200, 400}},
      {TAnchor::SouthWest, {30, 10}, {300, true}, {40, 660, 300, 100}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlaceMark({c.Anchor, c.Size, margin}, c.Mark, photo), c.Expected)
        << AnchorName(c.Anchor).toStdString();
}

}  // namespace
