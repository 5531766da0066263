#include "batch_report.h"

#include "file_name.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Sets field to the name, and field_bytes too when it is not UTF-8.
void PutName(QJsonObject& object, const QString& field, const QString& name) {
  const QByteArray bytes = FileNameBytes(name);
  if (QString::fromUtf8(bytes) == name) {
    object.insert(field, name);
    return;
  }
  object.insert(field, ReadableName(name));
  object.insert(field + QStringLiteral("_bytes"), QString::fromLatin1(bytes.toHex()));
}

}  // namespace

QString RouteName(TMarkRoute route) {
  switch (route) {
    case TMarkRoute::Lossless:
      return QStringLiteral("lossless");
    case TMarkRoute::Skipped:
      return QStringLiteral("skipped");
    case TMarkRoute::Reencoded:
      break;
  }
  return QStringLiteral("reencoded");
}

QByteArray ReportLine(const TBatchResult& result, bool json) {
  const bool written = result.Error.isEmpty();
  if (!json)
    return written && result.Route != TMarkRoute::Skipped ? PrintableBytes(result.Written) + '\n'
                                                          : QByteArray();
  QJsonObject object;
  PutName(object, QStringLiteral("input"), result.Source);
  if (written) {
    PutName(object, QStringLiteral("output"), result.Written);
    object.insert(QStringLiteral("route"), RouteName(result.Route));
  } else {
    // The reason names the file, as the program shows a name.
    object.insert(QStringLiteral("error"), ReadableName(result.Error));
  }
  // Milliseconds say enough, and keep the line short.
  object.insert(QStringLiteral("time"), std::round(result.Seconds * 1000) / 1000);
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}
