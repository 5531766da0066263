/*
 * Writes a batch run's results to one stream, and its failures, warnings and progress line to
 * another. The comment lines read from a file appear plain, under a heading per file, or as
 * entries of one JSON array, which the first entry opens and finish() closes. Failures also become
 * entries in the JSON form. Progress stays off until showProgress() is called; after that
 * advance() redraws a single line, which is wiped before a message takes its place.
 */
#include "batch_report.h"

#include "JPEG_Utils.h"
#include "utf8.h"

#include <optional>
#include <ostream>

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr std::size_t kProgressNameCharacters = 60;
constexpr char kHexDigits[] = "0123456789abcdef";

// The byte as two hexadecimal digits.
void AppendHex(std::string& text, char byte) {
  // The cast comes first because a plain char may be signed: byte E9 would turn negative and index
  // in front of the digits. As unsigned it gives 'e' and '9'.
  text += kHexDigits[static_cast<unsigned char>(byte) >> 4];
  text += kHexDigits[static_cast<unsigned char>(byte) & 0xF];
}

// A JSON string: quotes, backslash and the control characters escaped, the rest as it is.
std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\b':
        json += "\\b";
        break;
      case '\f':
        json += "\\f";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          json += "\\u00";
          AppendHex(json, c);
        } else {
          json += c;
        }
    }
  }
  return json + '"';
}

// Each byte as two hexadecimal digits.
std::string HexBytes(std::string_view bytes) {
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) AppendHex(hex, c);
  return hex;
}

// The last count characters of UTF-8 text.
std::string_view LastCharacters(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (start > 0 && count > 0) {
    --start;
    // Continuation bytes (binary 10xxxxxx) do not count, so the cut falls in front of a lead byte:
    // the last 1 character of 61 C3 A9 is C3 A9. Text with fewer characters than count comes back
    // whole.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) --count;
  }
  return text.substr(start);
}

}  // namespace

BatchReport::BatchReport(Form form, std::ostream& out, std::ostream& err, bool raw)
    : form_(form), out_(out), err_(err), raw_(raw) {}

// Raw output concerns comment lines alone; names and messages are escaped regardless.
std::string BatchReport::shown(const std::string& line) const {
  return raw_ ? line : EscapedControls(line);
}

void BatchReport::showProgress(std::size_t total, std::chrono::milliseconds after,
                               bool sharedWithOut) {
  progress_ = true;
  progressSharedWithOut_ = sharedWithOut;
  total_ = total;
  progressFrom_ = Clock::now() + after;
  // Dated back one interval, so that the first advance() at or after progressFrom_ may draw at
  // once.
  lastDrawn_ = progressFrom_ - kRedraw;
}

namespace {

// Each byte written \xHH.
void AppendHexEscapes(std::string& text, std::string_view bytes) {
  for (const char c : bytes) {
    text += "\\x";
    AppendHex(text, c);
  }
}

// Control characters that a terminal acts on: C0 (but tab), DEL and C1.
bool IsTerminalControl(char32_t code) {
  return (code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

std::string BatchReport::EscapedName(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t start = at;
    const std::optional<char32_t> code = NextCodePoint(path, at);
    const std::string_view sequence = path.substr(start, at - start);
    // Doubling the backslash keeps names distinct: a line break shows as \n, a backslash followed
    // by the letter n as \\n.
    if (code == U'\\') {
      escaped += "\\\\";
    } else if (code == U'\n') {
      escaped += "\\n";
    } else if (code == U'\r') {
      escaped += "\\r";
    } else if (code == U'\t') {
      escaped += "\\t";
    } else if (!code || IsTerminalControl(*code)) {
      AppendHexEscapes(escaped, sequence);
    } else {
      escaped.append(sequence);
    }
  }
  return escaped;
}

// Line breaks inside the text come out as \x0a, so each message stays on one line.
std::string BatchReport::ErrorLine(std::string_view text) {
  return "vellumin: " + EscapedControls(ValidUtf8(text)) + '\n';
}

// Unlike EscapedName, this leaves backslashes single and malformed bytes untouched. A C1 control
// is escaped byte by byte: U+0085 gives \xc2\x85.
std::string BatchReport::EscapedControls(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const std::optional<char32_t> code = NextCodePoint(text, at);
    if (code && IsTerminalControl(*code)) {
      AppendHexEscapes(escaped, text.substr(start, at - start));
    } else {
      escaped.append(text.substr(start, at - start));
    }
  }
  return escaped;
}

void BatchReport::jsonEntry(const FilePath& file, const char* key, std::string_view value) {
  // The keys in their byte order, as a JSON library writes an object. A name that is not UTF-8
  // has no JSON string of its own: it is shown escaped, and its bytes come in hexadecimal.
  const std::string& name = file.bytes();
  const bool text = IsValidUtf8(name);
  // The separator goes in front of an entry, so none trails after the last one.
  out_ << (jsonStarted_ ? ",\n" : "[\n") << '{' << JsonString(key) << ':' << JsonString(value)
       << ",\"file\":" << JsonString(text ? name : EscapedName(name));
  if (!text) out_ << ",\"file_bytes\":" << JsonString(HexBytes(name));
  out_ << '}';
  jsonStarted_ = true;
}

void BatchReport::comment(const FilePath& file, const std::vector<std::string>& lines) {
  if (progressSharedWithOut_) clearProgress();
  switch (form_) {
    case Form::kPlain:
      for (const std::string& line : lines) out_ << shown(line) << '\n';
      break;
    case Form::kHeaded:
      out_ << "==> " << EscapedName(file.bytes()) << " <==\n";
      // The tab keeps a comment line that looks like a heading from passing for one.
      for (const std::string& line : lines) out_ << '\t' << shown(line) << '\n';
      break;
    case Form::kJson:
      jsonEntry(file, "comment", JoinCommentLines(lines, "\n"));
      break;
  }
}

void BatchReport::failure(const FilePath& file, const std::string& reason) {
  clearProgress();
  const std::string name = file.text();
  // The name is put in front only when the reason lacks it, so that it is not given twice.
  const std::string text = reason.find(name) != std::string::npos ? reason : name + ": " + reason;
  err_ << ErrorLine(text);
  err_.flush();
  if (form_ == Form::kJson) jsonEntry(file, "error", text);
}

void BatchReport::warning(const std::string& text) {
  clearProgress();
  err_ << ErrorLine("warning: " + text);
  err_.flush();
}

void BatchReport::advance(std::size_t done, const FilePath& next) {
  if (!progress_) return;
  const Clock::time_point now = Clock::now();
  if (now < progressFrom_ || now - lastDrawn_ < kRedraw) return;
  lastDrawn_ = now;
  // The name's end, so that the line never wraps on a terminal of common width.
  const std::string name = next.text();
  err_ << "\r[" << done << '/' << total_ << "] "
       << EscapedName(LastCharacters(name, kProgressNameCharacters)) << "\033[K";
  err_.flush();
  progressShown_ = true;
}

void BatchReport::clearProgress() {
  // With no line drawn nothing is written, which keeps control sequences out of a redirected error
  // stream.
  if (!progressShown_) return;
  err_ << "\r\033[K";
  err_.flush();
  progressShown_ = false;
}

// Call it once, after the last entry. The flush comes before the state is read, so that a failed
// write of buffered output, as on a full disk, yields false.
bool BatchReport::finish() {
  clearProgress();
  if (form_ == Form::kJson) out_ << (jsonStarted_ ? "\n]\n" : "[]\n");
  out_.flush();
  return static_cast<bool>(out_);
}
