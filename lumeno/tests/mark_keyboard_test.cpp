// The keyboard while the mark has it, for the mark as a window of its own and as a layer
// inside the view: the mark's own keys act on the mark, every other key acts as it does in
// the main window, and the status line and a cue on the mark (on the screen only) say so.
// Keys arrive through the QWindow that has the keyboard, as the window system delivers
// them, so that the shortcut matching is Qt's own.

#include "marking_fixture.h"

#include <functional>
#include <string>
#include <tuple>

namespace {

class MarkKeyboardBase : public Marking {
 protected:
  void SetUp() override {
    Marking::SetUp();
    if (Layer()) Mark->EmbedIn(*Window->BackImage);
    // 300 x 200 pictures, centred in the 800 x 600 view at (250, 200).
    Drop({WritePicture("a.png", 300, 200, kPicture), WritePicture("b.png", 300, 200, kPicture)});
    ShowMarkAt({260, 210});
  }

  // Whether the mark is a layer inside the view rather than a window of its own.
  virtual bool Layer() const = 0;

  // A key to whichever window has the keyboard.
  void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* active = QApplication::activeWindow();
    ASSERT_NE(active, nullptr);
    QTest::keyClick(active->windowHandle(), key, modifiers);
  }

  // Backspace in the main window, as the user gives the mark the keyboard.
  void GiveTheMarkTheKeyboard() {
    Type(Qt::Key_Backspace);
    if (!Layer()) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(Mark.get()));
    }
    ASSERT_TRUE(Mark->HasKeyboard());
  }

  QString Message() const { return Window->SB1->currentMessage(); }

 public:
  using Marking::PictureSize;
  const TZoomer* View() const { return Window->BackImage; }
  int FileIndex() const { return Window->FileIndex; }
  int UndoSteps() const { return Window->BList->Count(); }
  qsizetype Saves() const { return SaveMessages.size(); }
  bool MarkShown() const { return Mark->Visible(); }
};

class MarkKeyboard : public MarkKeyboardBase, public ::testing::WithParamInterface<bool> {
 protected:
  bool Layer() const override { return GetParam(); }
};

// A key of the main window and how to tell that it acted.
struct KeyCase {
  const char* Name;
  Qt::Key Key;
  Qt::KeyboardModifiers Modifiers;
  std::function<bool(const MarkKeyboardBase&)> Acted;
};

const KeyCase kMainWindowKeys[] = {
    {"DownZoomsTheView", Qt::Key_Down, Qt::NoModifier,
     [](const MarkKeyboardBase& t) { return t.View()->ZoomPercent() == 101; }},
    {"LeftTurnsThePicture", Qt::Key_Left, Qt::NoModifier,
     [](const MarkKeyboardBase& t) { return t.PictureSize() == QSize(200, 300); }},
    {"PShowsProportionally", Qt::Key_P, Qt::NoModifier,
     [](const MarkKeyboardBase& t) { return t.View()->Proportional(); }},
    {"PageDownBrowses", Qt::Key_PageDown, Qt::NoModifier,
     [](const MarkKeyboardBase& t) { return t.FileIndex() == 1; }},
    {"AAppliesTheMark", Qt::Key_A, Qt::NoModifier,
     [](const MarkKeyboardBase& t) { return t.UndoSteps() == 1; }},
    {"CtrlSSaves", Qt::Key_S, Qt::ControlModifier,
     [](const MarkKeyboardBase& t) { return t.Saves() == 1; }},
    {"MHidesTheMark", Qt::Key_M, Qt::NoModifier,
     [](const MarkKeyboardBase& t) { return !t.MarkShown(); }},
};

class MainWindowKey : public MarkKeyboardBase,
                      public ::testing::WithParamInterface<std::tuple<KeyCase, bool>> {
 protected:
  bool Layer() const override { return std::get<1>(GetParam()); }
};

TEST_P(MainWindowKey, ActsWhileTheMarkHasTheKeyboard) {
  const KeyCase& c = std::get<0>(GetParam());
  GiveTheMarkTheKeyboard();
  ASSERT_FALSE(c.Acted(*this));
  const QSize markSize = Mark->size();
  Type(c.Key, c.Modifiers);
  EXPECT_TRUE(c.Acted(*this));
  EXPECT_EQ(Mark->size(), markSize);  // the mark's own keys are not these
}

INSTANTIATE_TEST_SUITE_P(Keys, MainWindowKey,
                         ::testing::Combine(::testing::ValuesIn(kMainWindowKeys),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) ? "Layer" : "Window");
                         });

TEST_P(MarkKeyboard, TheMarksOwnKeysActOnTheMarkOnly) {
  GiveTheMarkTheKeyboard();
  Type(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Mark->size(), QSize(110, 66));
  Type(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(Mark->AlphaBlendValue(), kAlpha - 10);
  EXPECT_EQ(Window->BackImage->ZoomPercent(), 100);
  EXPECT_EQ(PictureSize(), QSize(300, 200));
  Type(Qt::Key_Backspace);  // back to the main window, not its Switch back to the mark
  EXPECT_FALSE(Mark->HasKeyboard());
  if (!Layer()) {
    EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }
  GiveTheMarkTheKeyboard();
  Type(Qt::Key_Escape);
  EXPECT_FALSE(Mark->Visible());
  EXPECT_FALSE(Mark->HasKeyboard());
}

TEST_P(MarkKeyboard, TheStatusLineAndACueTellWhileTheMarkHasTheKeyboard) {
  const QString file = Status();
  const QImage plain = Mark->grab().toImage();
  EXPECT_TRUE(Message().isEmpty());
  GiveTheMarkTheKeyboard();
  EXPECT_TRUE(Message().startsWith("The mark has the keyboard")) << Message().toStdString();
  EXPECT_TRUE(Message().contains("Backspace returns"));
  EXPECT_EQ(Status(), file);  // kept beneath the message
  const QImage cued = Mark->grab().toImage();
  ASSERT_EQ(cued.size(), plain.size());
  const QRect inside = plain.rect().adjusted(2, 2, -2, -2);
  EXPECT_NE(cued, plain);
  EXPECT_EQ(cued.copy(inside), plain.copy(inside));

  Type(Qt::Key_Backspace);
  EXPECT_TRUE(Message().isEmpty());
  EXPECT_EQ(Mark->grab().toImage(), plain);
}

TEST_P(MarkKeyboard, TheCueIsNeverBurntIn) {
  GiveTheMarkTheKeyboard();
  Type(Qt::Key_A);
  ASSERT_EQ(Window->BList->Count(), 1);
  // The mark's ink lies at (60, 10) in the picture.
  ExpectInkAt(QRect(QPoint(60, 10), QSize(50, 60)).intersected(QRect(0, 0, 300, 200)));
}

INSTANTIATE_TEST_SUITE_P(MarkAs, MarkKeyboard, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Layer" : "Window"; });

}  // namespace
