#include "batch_report.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr qsizetype kProgressNameChars = 60;

std::ostream& operator<<(std::ostream& stream, const QByteArray& bytes) {
  return stream.write(bytes.constData(), bytes.size());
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

QByteArray BatchReport::EscapedName(const QByteArray& path) {
  QByteArray escaped;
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
      escaped += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void BatchReport::jsonEntry(const FilePath& file, const char* key, const QString& value) {
  const QJsonObject entry{{QStringLiteral("file"), file.text()}, {QLatin1String(key), value}};
  out_ << (jsonStarted_ ? ",\n" : "[\n") << QJsonDocument(entry).toJson(QJsonDocument::Compact);
  jsonStarted_ = true;
}

void BatchReport::comment(const FilePath& file, const QStringList& lines) {
  if (progressSharedWithOut_) clearProgress();
  switch (form_) {
    case Form::kPlain:
      for (const QString& line : lines) out_ << line.toUtf8() << '\n';
      break;
    case Form::kHeaded:
      out_ << "==> " << EscapedName(file.bytes()) << " <==\n";
      for (const QString& line : lines) out_ << '\t' << line.toUtf8() << '\n';
      break;
    case Form::kJson:
      jsonEntry(file, "comment", lines.join(QLatin1Char('\n')));
      break;
  }
}

void BatchReport::failure(const FilePath& file, const QString& reason) {
  clearProgress();
  const QString name = file.text();
  const QString text = reason.contains(name) ? reason : name + QStringLiteral(": ") + reason;
  err_ << "vellumin: " << text.toUtf8() << '\n';
  err_.flush();
  if (form_ == Form::kJson) jsonEntry(file, "error", text);
}

void BatchReport::advance(std::size_t done, const FilePath& next) {
  if (!progress_) return;
  const Clock::time_point now = Clock::now();
  if (now < progressFrom_ || now - lastDrawn_ < kRedraw) return;
  lastDrawn_ = now;
  // The name's end, so that the line never wraps on a terminal of common width.
  const QString name = next.text().right(kProgressNameChars);
  err_ << "\r[" << done << '/' << total_ << "] " << EscapedName(name.toUtf8()) << "\033[K";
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
