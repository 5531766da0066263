#pragma once
// Decoding previews on a worker thread and handing them to the window.

#include "jpeg_preview.h"

#include <QObject>
#include <QThread>

#include <atomic>

// Decodes previews on a worker thread, so that the window shows (and stays responsive) while a
// large photo decodes; the result arrives on the thread that owns the loader. A newer load or a
// cancel() makes the results of earlier loads be dropped.
class PreviewLoader : public QObject {
  Q_OBJECT

 public:
  explicit PreviewLoader(QObject* parent = nullptr);
  ~PreviewLoader() override;

  void load(const FilePath& path, QSize maxArea);
  void cancel();
  // A load has been asked for and its result has not arrived yet.
  bool pending() const { return pending_; }

 signals:
  void loaded(const Preview& preview);
  void failed(const QString& error);

  // The path's bytes: a FilePath would need registering to cross the threads.
  void decodeRequested(quint64 generation, const QByteArray& path, QSize maxArea);

 private:
  void deliver(quint64 generation, const Preview& preview, const QString& error);

  QThread thread_;
  // The one load whose result is wanted; the decoder gives up on any other.
  std::atomic<quint64> generation_ = 0;
  bool pending_ = false;
};

Q_DECLARE_METATYPE(Preview)
