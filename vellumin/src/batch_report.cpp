#include "batch_report.h"

#include "JPEG_Utils.h"
#include "utf8.h"

#include <ostream>

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr std::size_t kProgressNameCharacters = 60;
constexpr char kHexDigits[] = "0123456789abcdef";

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
        if (const auto byte = static_cast<unsigned char>(c); byte < 0x20) {
          json += "\\u00";
          json += kHexDigits[byte >> 4];
          json += kHexDigits[byte & 0xF];
        } else {
          json += c;
        }
    }
  }
  return json + '"';
}

// The last count characters of UTF-8 text.
std::string_view LastCharacters(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (start > 0 && count > 0) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) --count;
  }
  return text.substr(start);
}

}  // namespace

BatchReport::BatchReport(Form form, std::ostream& out, std::ostream& err)
    : form_(form), out_(out), err_(err) {}

void BatchReport::showProgress(std::size_t total, std::chrono::milliseconds after,
                               bool sharedWithOut) {
  progress_ = true;
  progressSharedWithOut_ = sharedWithOut;
  total_ = total;
  progressFrom_ = Clock::now() + after;
  lastDrawn_ = progressFrom_ - kRedraw;
}

std::string BatchReport::EscapedName(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      escaped += "\\x";
      escaped += kHexDigits[byte >> 4];
      escaped += kHexDigits[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void BatchReport::jsonEntry(const FilePath& file, const char* key, std::string_view value) {
  // The keys in their byte order, as a JSON library writes an object.
  out_ << (jsonStarted_ ? ",\n" : "[\n") << '{' << JsonString(key) << ':' << JsonString(value)
       << ",\"file\":" << JsonString(file.text()) << '}';
  jsonStarted_ = true;
}

void BatchReport::comment(const FilePath& file, const std::vector<std::string>& lines) {
  if (progressSharedWithOut_) clearProgress();
  switch (form_) {
    case Form::kPlain:
      for (const std::string& line : lines) out_ << line << '\n';
      break;
    case Form::kHeaded:
      out_ << "==> " << EscapedName(file.bytes()) << " <==\n";
      for (const std::string& line : lines) out_ << '\t' << line << '\n';
      break;
    case Form::kJson:
      jsonEntry(file, "comment", JoinCommentLines(lines, "\n"));
      break;
  }
}

void BatchReport::failure(const FilePath& file, const std::string& reason) {
  clearProgress();
  const std::string name = file.text();
  const std::string text = reason.find(name) != std::string::npos ? reason : name + ": " + reason;
  err_ << "vellumin: " << text << '\n';
  err_.flush();
  if (form_ == Form::kJson) jsonEntry(file, "error", text);
}

void BatchReport::warning(const std::string& text) {
  clearProgress();
  err_ << "vellumin: warning: " << ValidUtf8(text) << '\n';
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
  if (!progressShown_) return;
  err_ << "\r\033[K";
  err_.flush();
  progressShown_ = false;
}

bool BatchReport::finish() {
  clearProgress();
  if (form_ == Form::kJson) out_ << (jsonStarted_ ? "\n]\n" : "[]\n");
  out_.flush();
  return static_cast<bool>(out_);
}
