/*
 * Exercises the reading and writing of JPEG comment segments, on files assembled from marker
 * segments. CommentCases is the shared table: the marker search, the reader and the writer each
 * run through it, so one row fixes what the three make of the same bytes. Further tests check that
 * a refused or failed write leaves the old bytes in place, and that links, permission bits and, on
 * request, the date survive a save. The fixture gives each test a temporary folder, whose listing
 * shows any file left behind.
 */
#include "JPEG_Utils.h"
#include "errors.h"
#include "file_system.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using namespace fixtures;

// The extension is taken from the last path component, so /dir.jpg/photo has none, and it must end
// the name exactly: a trailing space or .bak makes it another one.
TEST(IsJpegFileName, TakesTheJpegExtensionsInAnyAsciiCase) {
  const struct {
    const char* name;
    bool jpeg;
  } cases[] = {
      {"photo.jpg", true},
      {"PHOTO.JPG", true},
      {"/a/b.c/photo.Jpg", true},
      {"photo.jpeg", true},
      {"photo.JPE", true},
      {"photo.jfif", true},
      {"photo.JFiF", true},
      {"photo", false},
      {"photo.jp", false},
      {"photo.jfi", false},
      {"/dir.jpg/photo", false},
      {"photo.jpg.bak", false},
      {"photo.png", false},
      {"archive.tar.jpg", true},
      {"", false},
      {"photo.jpg ", false},
      // Only ASCII letters fold: a dotless capital I or a fullwidth letter is no "i" or "j".
      {"photo.JFİF", false},
      {"photo.\uFF2APG", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsJpegFileName(c.name), c.jpeg) << c.name;
}

// A break ends a line instead of starting one: a final CR LF adds no empty line, and a lone CR LF
// is one empty line. In "a CR CR LF b" the first CR is a break of its own and CR LF the second,
// which gives a, an empty line and b. A NUL ends the text.
TEST(SplitCommentLines, BreaksAtCrLfAndCrLf) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("a\0b", 3), {"a"}},
      {"", {}},
      {"\r\n", {""}},
      {"no break", {"no break"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommentLines(c.text), c.lines) << c.text;
}

// One JPEG structure each: where the comment is found, what reading shows and what writing the
// comment "xy" makes of the file. A damaged structure is refused by both, naming its fault.
struct CommentCase {
  const char* name;
  std::string file;
  // Says whether a comment stands ahead of the scan data; one behind it does not count.
  bool found;
  std::int64_t position;  // behind the marker when found, else 2
  // What the reader leaves in its list: nothing for a refused file, even where a sound comment
  // precedes the damage.
  std::vector<std::string> lines;
  // The whole file after the write; for a damaged one, the bytes it had before.
  std::string afterWrite;
  const char* fault = nullptr;  // what the refusal says, after the file's name
};

// A comment split the way exiftool splits it: a full segment, then the rest.
std::string SplitComment(const std::string& text) {
  // The text must hold at least kMaxSegmentTextBytes bytes, as substr throws when its start lies
  // beyond the end. At exactly that length the second segment is empty.
  return Com(text.substr(0, kMaxSegmentTextBytes)) + Com(text.substr(kMaxSegmentTextBytes));
}

std::vector<CommentCase> CommentCases() {
  // App0 is 18 bytes long and Dqt 69, behind a start marker of 2; the positions in the table
  // follow from these sizes.
  const std::string rest = App0() + Dqt() + ScanAndEnd();
  const std::string xy = Soi() + Com("xy");
  // The payload imitates a comment marker with a length of 4. A search that scanned for FF FE
  // instead of stepping over segments by their length would stop inside it. The explicit 8 is
  // needed because the bytes include a NUL.
  const std::string app1WithMarkerBytes = Segment(0xE1, std::string("ab\xFF\xFE\x00\x04zz", 8));
  const std::string oddApp = Segment(0xE2, std::string(1, '\0'));  // 5 bytes: the next is odd
  // The length field counts its own two bytes, so its largest value, 65535, leaves 65533 for text.
  const std::string full(kMaxSegmentTextBytes, 'f');
  // A length of 1 does not even cover the length field itself, so there is no sound place to step
  // to.
  const std::string tooShort = Bytes({0xFF, 0xFE, 0x00, 0x01});
  // This segment and the next two promise more than follows: lengths of 65535, 64 and 16, against
  // three bytes of data.
  const std::string runsPastEnd = Bytes({0xFF, 0xFE, 0xFF, 0xFF}) + "abc";
  const std::string truncatedApp = Bytes({0xFF, 0xE1, 0x00, 0x40}) + "abc";
  const std::string truncatedCom = Bytes({0xFF, 0xFE, 0x00, 0x10}) + "abc";
  // A refused file has to come back unchanged, so the bytes expected after the write are the input
  // itself, and the reader's list is empty. The defaults suit damage that is met before any
  // comment is found.
  const auto damaged = [](const char* name, const std::string& file, const char* fault,
                          bool found = false, std::int64_t position = 2) {
    return CommentCase{name, file, found, position, {}, file, fault};
  };
  // Written behind the leading application segments, where JFIF and Exif want theirs first.
  const std::string xyRest = Soi() + App0() + Com("xy") + Dqt() + ScanAndEnd();
  const std::string stray = Bytes({0x12, 0x34});
  // A position is the sum of what precedes the comment plus its two marker bytes: 2 + 2 = 4 right
  // behind the start marker, 2 + 18 + 2 = 22 behind APP0, 2 + 18 + 69 + 2 = 91 behind the tables
  // too. Fill and stray bytes add their own count. A full segment is joined to the next one before
  // lines are split, so the CR LF that opens the second segment ends the full line, while "own"
  // follows a segment that is not full and stands alone.
  return {
      {"comment at offset 2", Soi() + Com("abc") + rest, true, 4, {"abc"}, xyRest},
      {"JFIF APP0 then DQT", Soi() + rest, false, 2, {}, xyRest},
      {"foreign comment after APP0",
       Soi() + App0() + Com("note") + Dqt() + ScanAndEnd(),
       true,
       22,
       {"note"},
       xyRest},
      {"comment after the quantisation tables",
       Soi() + App0() + Dqt() + Com("late") + ScanAndEnd(),
       true,
       91,
       {"late"},
       xyRest},
      {"two comments, each on its own lines",
       Soi() + App0() + Com("one\r\n") + Dqt() + Com("two\nthree") + ScanAndEnd(),
       true,
       22,
       {"one", "two", "three"},
       xyRest},
      {"an empty comment between two",
       Soi() + Com("a") + Com("") + Com("b") + rest,
       true,
       4,
       {"a", "b"},
       xyRest},
      {"length FF FF: a full segment", Soi() + Com(full) + rest, true, 4, {full}, xyRest},
      {"a full segment goes on in the next",
       Soi() + App0() + Com(full) + Com("\r\nnext line") + Com("own") + Dqt() + ScanAndEnd(),
       true,
       22,
       {full, "next line", "own"},
       xyRest},
      {"comment at an odd offset, among application segments",
       Soi() + oddApp + Com("odd") + rest,
       true,
       9,
       {"odd"},
       Soi() + oddApp + App0() + Com("xy") + Dqt() + ScanAndEnd()},
      {"FF FE inside APP1 data",
       Soi() + app1WithMarkerBytes + rest,
       false,
       2,
       {},
       Soi() + app1WithMarkerBytes + App0() + Com("xy") + Dqt() + ScanAndEnd()},
      {"no application segment: behind the start marker",
       Soi() + Dqt() + Com("abc") + ScanAndEnd(),
       true,
       73,
       {"abc"},
       Soi() + Com("xy") + Dqt() + ScanAndEnd()},
      {"fill bytes before the marker",
       Soi() + Bytes({0xFF}) + Com("abc") + rest,
       true,
       5,
       {"abc"},
       xyRest},
      {"fill bytes before a comment at the end",
       Soi() + Bytes({0xFF, 0xFF}) + Com("abc"),
       true,
       6,
       {"abc"},
       Soi() + Com("xy")},
      {"length 2", Soi() + Com("") + rest, true, 4, {}, xyRest},
      {"comment behind the scan data",
       Soi() + rest + Com("tail"),
       false,
       2,
       {},
       xyRest + Com("tail")},
      {"headers only, no picture data",
       Soi() + Com("abc") + App0(),
       true,
       4,
       {"abc"},
       Soi() + App0() + Com("xy")},
      {"stray bytes between two segments, kept",
       Soi() + App0() + stray + Com("abc") + Dqt() + ScanAndEnd(),
       true,
       24,
       {"abc"},
       Soi() + App0() + Com("xy") + stray + Dqt() + ScanAndEnd()},
      {"FF 00 between two segments is stray too",
       Soi() + App0() + Bytes({0xFF, 0x00}) + Dqt() + Com("abc") + ScanAndEnd(),
       true,
       93,
       {"abc"},
       Soi() + App0() + Com("xy") + Bytes({0xFF, 0x00}) + Dqt() + ScanAndEnd()},
      damaged("length below 2", Soi() + tooShort + rest,
              "is damaged: the segment at byte 2 has a length below 2."),
      damaged("length FF FF running past the end", Soi() + runsPastEnd,
              "is damaged: the segment at byte 2 runs past the end of the file."),
      damaged("truncated segment", Soi() + App0() + truncatedApp,
              "is damaged: the segment at byte 20 runs past the end of the file."),
      damaged("truncated comment", Soi() + truncatedCom,
              "is damaged: the segment at byte 2 runs past the end of the file."),
      damaged("damage behind a sound comment", Soi() + Com("abc") + truncatedApp,
              "is damaged: the segment at byte 9 runs past the end of the file.", true, 4),
      {"stray bytes to the end, where a save removed the comment behind them",
       Soi() + App0() + stray + Com("abc"),
       true,
       24,
       {"abc"},
       Soi() + App0() + Com("xy") + stray},
      damaged("a second start marker", Soi() + App0() + Soi() + rest,
              "is damaged: no segment begins at byte 20."),
      damaged("ends inside a marker", Soi() + App0() + Bytes({0xFF, 0xFF}),
              "is damaged: the file ends inside the marker at byte 20."),
      damaged("ends inside a length field", Soi() + Bytes({0xFF, 0xFE, 0x00}),
              "is damaged: the file ends inside the segment at byte 2."),
      damaged("empty", {}, "is empty, not a JPEG file.", false, 0),
      damaged("no start marker", std::string("\x89PNG\r\n\x1a\n", 8) + "data",
              "is not a JPEG file: it does not begin with the JPEG start marker FF D8."),
  };
}

class CommentFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name = "photo.jpg") const { return dir_.filePath(name); }
  std::vector<std::string> folderEntries() const { return FolderEntries(dir_.path()); }
  TemporaryFolder dir_;
};

TEST_F(CommentFileTest, FindCommentMarkerWalksTheSegments) {
  for (const CommentCase& c : CommentCases()) {
    // The search stops at the first comment, so damage behind it goes unseen: that row is found at
    // 4 although reading and writing refuse the file. An empty file leaves the stream at 0.
    ByteStream stream(c.file);
    EXPECT_EQ(FindCommentMarker(stream), c.found) << c.name;
    EXPECT_EQ(stream.pos(), c.position) << c.name;
  }
}

// The text of the error that call throws; empty when it throws none.
template <typename E, typename F>
std::string ErrorText(F call) {
  // An exception that is not an E passes through and fails the test, so the type is checked
  // together with the text.
  try {
    call();
  } catch (const E& error) {
    return error.what();
  }
  return {};
}

// What a refusal of the file at path says: its name, then its fault.
std::string Refusal(const std::string& path, const char* fault) {
  // Without a fault the result is empty, which equals what ErrorText gives for a call that
  // succeeds; one comparison therefore serves sound and damaged rows alike.
  return fault ? '"' + path + "\" " + fault : std::string();
}

TEST_F(CommentFileTest, ReadJpegCommentShowsEveryCommentInFileOrder) {
  for (const CommentCase& c : CommentCases()) {
    WriteFile(path(), c.file);
    // The old entry shows that the list is replaced, not appended to, and that a refused read
    // empties it.
    std::vector<std::string> lines{"previous"};
    const std::string error = ErrorText<EReadError>([&] { ReadJpegComment(path(), lines); });
    EXPECT_EQ(error, Refusal(path(), c.fault)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST_F(CommentFileTest, WriteJpegCommentReplacesEveryCommentBehindTheStartMarker) {
  for (const CommentCase& c : CommentCases()) {
    WriteFile(path(), c.file);
    const std::string error = ErrorText<EReadError>([&] { WriteJpegComment(path(), "xy", false); });
    EXPECT_EQ(error, Refusal(path(), c.fault)) << c.name;
    EXPECT_EQ(Hex(ReadFile(path())), Hex(c.afterWrite)) << c.name;
  }
}

TEST_F(CommentFileTest, WritesTheSegmentBytesAndNoneForAnEmptyComment) {
  const std::string rest = App0() + Dqt() + ScanAndEnd();
  WriteFile(path(), Soi() + rest);
  // The explicit 11 carries the NUL into the call; the stored text stops before it. The segment's
  // length is then 2 + 3 = 5.
  WriteJpegComment(path(), std::string("abc\0ignored", 11), false);
  EXPECT_EQ(ReadFile(path()).substr(2 + App0().size(), 7),
            Bytes({0xFF, 0xFE, 0x00, 0x05, 0x61, 0x62, 0x63}));

  // An empty comment removes the segment instead of writing one of length 2, so the file is back
  // to its first bytes.
  WriteJpegComment(path(), std::string(), false);
  EXPECT_EQ(ReadFile(path()), Soi() + rest);
}

TEST_F(CommentFileTest, RefusesNamesThatAreNotJpegNames) {
  std::vector<std::string> lines;
  // The content starts as a JPEG does, so the refusal has to rest on the name.
  WriteFile(path("picture.png"), Soi() + Com("abc"));
  const std::string expected =
      Refusal(path("picture.png"),
              "is not a JPEG file name: it does not end in .jpg, .jpeg, .jpe or .jfif.");
  EXPECT_EQ(ErrorText<Exception>([&] { ReadJpegComment(path("picture.png"), lines); }), expected);
  EXPECT_EQ(ErrorText<Exception>([&] { WriteJpegComment(path("picture.png"), "x", false); }),
            expected);
  EXPECT_EQ(ReadFile(path("picture.png")), Soi() + Com("abc"));

  // A good name with no file behind it fails at opening, with an exception type of its own.
  EXPECT_THROW(ReadJpegComment(path("missing.jpg"), lines), EFOpenError);
}

TEST_F(CommentFileTest, ALongCommentIsStoredInFullSegmentsAndReadBackWhole) {
  const std::string rest = App0() + Dqt() + ScanAndEnd();
  std::string text;
  // Running numbers make the stretches of text differ, so swapped or repeated segments would show.
  // The text ends at least 10 bytes past two full segments, which forces a third.
  for (int i = 0; text.size() < 2 * kMaxSegmentTextBytes + 10; ++i) text += std::to_string(i) + ' ';
  WriteFile(path(), Soi() + Com("old") + rest);
  WriteJpegComment(path(), text, false);
  const std::string stored = Soi() + App0() + Com(text.substr(0, kMaxSegmentTextBytes)) +
                             Com(text.substr(kMaxSegmentTextBytes, kMaxSegmentTextBytes)) +
                             Com(text.substr(2 * kMaxSegmentTextBytes)) + Dqt() + ScanAndEnd();
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of some 130 KB.
  EXPECT_TRUE(ReadFile(path()) == stored);
  EXPECT_EQ(Hex(ReadFile(path()).substr(2 + App0().size(), 4)),
            Hex(Bytes({0xFF, 0xFE, 0xFF, 0xFF})));

  // An unchanged save keeps every byte.
  std::vector<std::string> lines;
  ReadJpegComment(path(), lines);
  // The three segments must come back as one line. A break put between them would reach the file
  // as CR LF in the save that follows.
  EXPECT_EQ(lines, std::vector<std::string>{text});
  WriteJpegComment(path(), JoinCommentLines(lines, "\r\n"), false);
  EXPECT_TRUE(ReadFile(path()) == stored);

  // A comment of exactly one full segment needs no second one.
  WriteJpegComment(path(), text.substr(0, kMaxSegmentTextBytes), false);
  EXPECT_TRUE(ReadFile(path()) ==
              Soi() + App0() + Com(text.substr(0, kMaxSegmentTextBytes)) + Dqt() + ScanAndEnd());
}

TEST_F(CommentFileTest, RefusesACommentLongerThanItStores) {
  const std::string original = Soi() + Com("old") + App0();
  WriteFile(path(), original);
  const std::string tooLong(kMaxCommentBytes + 1, 'x');
  EXPECT_THROW(WriteJpegComment(path(), tooLong, false), Exception);
  EXPECT_EQ(ReadFile(path()), original);

  // Nor does it read one: a file could make it hold any amount.
  WriteFile(path(), Soi() + SplitComment(tooLong.substr(0, kMaxSegmentTextBytes + 1)) + App0());
  std::vector<std::string> lines;
  // A text split over two segments, one full and one of a single byte, still reads as one line.
  ReadJpegComment(path(), lines);
  EXPECT_EQ(lines.size(), 1U);
  std::string huge = Soi();
  // Adds full segments until their text exceeds the limit. With a limit of 200000, say, the loop
  // would run for 0, 65533, 131066 and 196599 and store four segments, 262132 bytes.
  for (std::size_t size = 0; size <= kMaxCommentBytes; size += kMaxSegmentTextBytes) {
    huge += Com(tooLong.substr(0, kMaxSegmentTextBytes));
  }
  WriteFile(path(), huge);
  // The expected size is worked out from the file: less the start marker, divided by the size of a
  // full segment with its 4 bytes of marker and length, it gives the number of segments. The
  // temporary string behind c_str() lives to the end of the full expression, long enough for
  // Refusal to copy it.
  EXPECT_EQ(
      ErrorText<EReadError>([&] { ReadJpegComment(path(), lines); }),
      Refusal(path(), ("holds a comment of " +
                       std::to_string((huge.size() - 2) / (kMaxSegmentTextBytes + 4) *
                                      kMaxSegmentTextBytes) +
                       " bytes; vellumin reads at most " + std::to_string(kMaxCommentBytes) + ".")
                          .c_str()));
  // The list still held the line of the earlier read; the refusal clears it.
  EXPECT_TRUE(lines.empty());
}

TEST_F(CommentFileTest, AFailedWriteLeavesTheOriginalAndNoTemporaryFile) {
  const std::string original =
      Soi() + App0() + Segment(0xE1, std::string(60000, 'p')) + ScanAndEnd();
  WriteFile(path(), original);
  // The file-size limit makes every write past 16 KiB fail, as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  // By default a write past the limit raises SIGXFSZ, which ends the process. With the signal
  // ignored the write returns an error instead, which the code under test can report.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // Just the soft limit is lowered. The hard limit stays, so an unprivileged process may raise the
  // soft one again.
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  EXPECT_THROW(WriteJpegComment(path(), "new comment", false), Exception);
  // The limit holds for the whole process, so it is lifted before anything else writes, the test's
  // own output included.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(ReadFile(path()), original);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(CommentFileTest, AReadOnlyFileIsNotRewritten) {
  const std::string original = Soi() + Com("old") + App0();
  WriteFile(path(), original);
  ASSERT_EQ(::chmod(path().c_str(), 0440), 0);
  // Renaming a new file over the old one needs write permission for the folder alone, so the
  // file's own mode has to be respected explicitly.
  EXPECT_THROW(WriteJpegComment(path(), "new", false), Exception);
  EXPECT_EQ(ReadFile(path()), original);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(CommentFileTest, KeepsPermissionBitsAndFollowsSymbolicLinks) {
  WriteFile(path("real.jpg"), Soi() + App0());
  // 0640 differs from the 0644 a new file gets under the common umask 022, so a mode that was not
  // carried over would show.
  ASSERT_TRUE(SetFileMode(path("real.jpg"), 0640));
  ASSERT_EQ(::symlink(path("real.jpg").c_str(), path("link.jpg").c_str()), 0);

  WriteJpegComment(path("link.jpg"), "via link", false);

  // A save that replaced the link would leave real.jpg without the comment and turn link.jpg into
  // a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.jpg")));
  EXPECT_EQ(ReadFile(path("real.jpg")), Soi() + App0() + Com("via link"));
  EXPECT_EQ(GetFileMode(path("real.jpg")), mode_t{0640});
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"link.jpg", "real.jpg"}));
}

TEST_F(CommentFileTest, KeepDateKeepsTheDateTheFileHasWhenSaved) {
  WriteFile(path(), Soi() + App0());
  const FileTime shown = FileTime{1'609'459'200} * 1'000'000'000;  // 2021-01-01, when it was read
  ASSERT_EQ(SetModificationTime(path(), shown), 0);
  std::vector<std::string> lines;
  ReadJpegComment(path(), lines);
  // Another program touches the file after it was read: its date is the one to keep.
  const FileTime changed = FileTime{1'700'000'000} * 1'000'000'000 + 123'456'789;
  ASSERT_EQ(SetModificationTime(path(), changed), 0);

  WriteJpegComment(path(), "kept", true);
  // The nanoseconds in the date make a save that rounds to seconds or microseconds fail here.
  EXPECT_EQ(GetModificationTime(path()), changed);

  WriteJpegComment(path(), "not kept", false);
  // A missing date would fail this check as well, since an empty optional compares less than any
  // value.
  EXPECT_GT(GetModificationTime(path()), changed);
  EXPECT_EQ(GetModificationTime(path("missing.jpg")), std::nullopt);
}

}  // namespace
