/*
 * Runs JPEG decoding on a worker thread and brings the outcome back through queued signals. Each
 * load or cancel raises one generation counter that both threads read; a request carries its own
 * number, and once the two differ its work is given up and its result dropped.
 */
#include "preview_loader.h"

#include "errors.h"
#include "qt_edge.h"

namespace {

// Lives on the worker thread and decodes one request after the other.
class PreviewDecoder : public QObject {
  Q_OBJECT

 public:
  explicit PreviewDecoder(const std::atomic<quint64>& wanted) : wanted_(wanted) {}

  void decode(quint64 generation, const QByteArray& path, QSize maxArea) {
    const auto stillWanted = [this, generation] { return wanted_.load() == generation; };
    if (!stillWanted()) return;
    Preview preview;
    QString error;
    try {
      preview = DecodeJpegPreview(path.toStdString(), maxArea, stillWanted);
    } catch (const Exception& e) {
      error = ToQString(e.text());
    }
    if (stillWanted()) emit decoded(generation, preview, error);
  }

 signals:
  void decoded(quint64 generation, const Preview& preview, const QString& error);

 private:
  const std::atomic<quint64>& wanted_;
};

}  // namespace

PreviewLoader::PreviewLoader(QObject* parent) : QObject(parent) {
  // Queued connections copy their arguments, which needs Preview known to the meta-type system.
  qRegisterMetaType<Preview>();
  // Created without a parent, as an object with a parent cannot move to another thread; the
  // finished signal has it deleted instead.
  auto* decoder = new PreviewDecoder(generation_);
  decoder->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, decoder, &QObject::deleteLater);
  connect(this, &PreviewLoader::decodeRequested, decoder, &PreviewDecoder::decode);
  connect(decoder, &PreviewDecoder::decoded, this, &PreviewLoader::deliver);
  thread_.start();
}

PreviewLoader::~PreviewLoader() {
  cancel();  // a decode still running stops at its next row
  thread_.quit();
  thread_.wait();
}

void PreviewLoader::load(const FilePath& path, QSize maxArea) {
  pending_ = true;
  emit decodeRequested(++generation_, QByteArray::fromStdString(path.bytes()), maxArea);
}

void PreviewLoader::cancel() {
  ++generation_;
  pending_ = false;
}

void PreviewLoader::deliver(quint64 generation, const Preview& preview, const QString& error) {
  // A result can pass the worker's check and still be queued when a newer load or a cancel comes,
  // so it is checked again here.
  if (generation != generation_) return;
  pending_ = false;
  if (error.isNull()) {
    emit loaded(preview);
  } else {
    emit failed(error);
  }
}

#include "preview_loader.moc"
