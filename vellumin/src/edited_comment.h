#pragma once
// The comment that an edit in the window saves, with the line breaks that the edit left alone.

#include <string>
#include <string_view>

// The text (UTF-8) that an edit of a comment saves. shown is the comment's text as the box showed
// it, with its own breaks: CR LF, and U+2028 and U+2029, which the box shows as line breaks too;
// edited is the box's text, its lines separated by LF. The breaks among the lines that the edit
// left alone, at the start and at the end, stay what they were, so that a U+2028 or U+2029 away
// from the edit stays; every other break is CR LF.
std::string EditedCommentText(std::string_view shown, std::string_view edited);
