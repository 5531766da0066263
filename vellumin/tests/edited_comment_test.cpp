// What an edit in the window saves: the edit box shows U+2028 and U+2029 as line breaks, so only
// the breaks among lines that the edit left alone can keep what they were.
#include "edited_comment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#define LS "\xE2\x80\xA8"
#define PS "\xE2\x80\xA9"

TEST(EditedCommentText, KeepsTheBreaksAmongTheLinesTheEditLeftAlone) {
  const struct {
    const char* what;
    std::string shown;
    std::string edited;
    std::string saved;
  } cases[] = {
      {"an edit of plain lines", "a\r\nb", "a\nB", "a\r\nB"},
      {"the last line edited", "one" LS "two\r\nthree" PS "four", "one\ntwo\nthree\nfour!",
       "one" LS "two\r\nthree" PS "four!"},
      {"the first line edited", "one" LS "two\r\nthree" PS "four", "ONE\ntwo\nthree\nfour",
       "ONE" LS "two\r\nthree" PS "four"},
      {"a line added in the middle", "one" LS "two\r\nthree" PS "four",
       "one\ntwo\nnew\nthree\nfour", "one" LS "two\r\nnew\r\nthree" PS "four"},
      {"a line taken out", "a" LS "b" PS "c", "a\nc", "a" LS "c"},
      {"a break typed at the start", "a" PS "b", "\na\nb", "\r\na" PS "b"},
      {"a break typed at the end", "a" LS "b", "a\nb\n", "a" LS "b\r\n"},
      {"every line changed", "a" LS "b", "x\ny", "x\r\ny"},
      {"all taken out", "a" LS "b", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditedCommentText(c.shown, c.edited), c.saved) << c.what;
  }
}

}  // namespace
