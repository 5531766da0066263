#include "edited_comment.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::array<std::string_view, 3> kShownBreaks = {kCrLf, "\xE2\x80\xA8", "\xE2\x80\xA9"};

// Lines, and the break after each but the last.
struct Lines {
  std::vector<std::string_view> lines;
  std::vector<std::string_view> breaks;
};

Lines Split(std::string_view text, const std::vector<std::string_view>& breaks) {
  Lines split;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const std::string_view lineBreak : breaks) {
      if (text.substr(at).starts_with(lineBreak)) {
        split.lines.push_back(text.substr(start, at - start));
        split.breaks.push_back(lineBreak);
        at += lineBreak.size() - 1;
        start = at + 1;
        break;
      }
    }
  }
  split.lines.push_back(text.substr(start));
  return split;
}

}  // namespace

std::string EditedCommentText(std::string_view shown, std::string_view edited) {
  const Lines before = Split(shown, {kShownBreaks.begin(), kShownBreaks.end()});
  const Lines after = Split(edited, {"\n"});
  const std::size_t n = before.lines.size();
  const std::size_t m = after.lines.size();
  std::size_t kept = 0;  // lines the edit left alone at the start
  while (kept < std::min(n, m) && before.lines[kept] == after.lines[kept]) ++kept;
  std::size_t keptAtEnd = 0;  // and at the end, apart from those
  while (keptAtEnd < std::min(n, m) - kept &&
         before.lines[n - 1 - keptAtEnd] == after.lines[m - 1 - keptAtEnd]) {
    ++keptAtEnd;
  }
  std::string text(after.lines.front());
  for (std::size_t i = 0; i + 1 < m; ++i) {
    // The break after line i, counted from the end: the same break of the shown text.
    const std::size_t fromEnd = m - 2 - i;
    std::string_view lineBreak = kCrLf;
    if (i < kept && i + 1 < n) {
      lineBreak = before.breaks[i];
    } else if (fromEnd < keptAtEnd && fromEnd + 2 <= n) {
      lineBreak = before.breaks[n - 2 - fromEnd];
    }
    text.append(lineBreak).append(after.lines[i + 1]);
  }
  return text;
}
