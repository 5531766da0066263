#pragma once
// Running the foreign tools that make fixtures and reference pictures (ImageMagick, libvips,
// exiftool, the codecs' own command-line tools), and comparing pictures with their results.

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// Runs the program and returns its standard output; a failure to start or a non-zero exit
// fails the test with the tool's own words.
inline QByteArray RunTool(const char* program, const QStringList& arguments) {
  QProcess process;
  process.start(QString::fromLatin1(program), arguments);
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    ADD_FAILURE() << program << " " << arguments.join(QLatin1Char(' ')).toStdString()
                  << " failed: " << process.errorString().toStdString() << " "
                  << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput();
}

struct TDifference {
  int Largest = 0;    // levels, over every colour channel of every pixel
  double Mean = 0.0;  // levels, averaged over every channel
};

// How far the colours of two pictures of one size lie apart; 256 for pictures of two sizes.
inline TDifference Difference(const QImage& image, const QImage& reference) {
  if (image.size() != reference.size() || image.isNull()) return {256, 256.0};
  TDifference difference;
  double total = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb a = image.pixel(x, y), b = reference.pixel(x, y);
      for (const int d : {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))}) {
        difference.Largest = std::max(difference.Largest, d);
        total += d;
      }
    }
  difference.Mean = total / (3.0 * image.width() * image.height());
  return difference;
}
