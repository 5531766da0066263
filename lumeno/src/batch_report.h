#pragma once
// What a --mark run writes on standard output for each file, in the list's order: the name
// written, or with --json a line of JSON that a script or a job scheduler reads.

#include "mark_batch.h"

#include <QByteArray>
#include <QString>

// The route's name in a report: "lossless", "reencoded" or "skipped".
QString RouteName(TMarkRoute route);

// The line (with its line break) that reports the result, or nothing: a plain report names
// only a written copy; a JSON report has one object a file, {"input", "output", "route",
// "time"} or {"input", "error", "time"}, time in seconds. A name that is not UTF-8 has no
// JSON string: its field holds it as the program shows it (\xHH for such a byte), and a
// field of the same name with "_bytes" added holds its bytes in hexadecimal.
QByteArray ReportLine(const TBatchResult& result, bool json);
