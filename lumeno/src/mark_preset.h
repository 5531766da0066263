#pragma once
// A mark kept in a file of its own ("Save mark settings..."), so that a mark placed by eye in
// the window marks pictures alike elsewhere (`lumeno --preset FILE PATH...`): its source (a
// picture or SVG file, or a line of text and its style), its layout by the shorter side, its
// blend and key, its tiles and turn. The format is described in lumeno/doc/mark-preset.md.

#include "mark_burn_in.h"
#include "mark_pattern.h"
#include "mark_placement.h"
#include "text_mark.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

struct TMarkPreset {
  QString File;            // the mark's picture file; empty for a text mark alone
  TTextMarkStyle Text;     // a text mark when its Text is not empty
  double TextSize = 0.05;  // the text's font size, a fraction of the picture's shorter side
  TMarkLayout Layout;
  int Alpha = kDefaultMarkAlpha;
  bool Key = true;
  std::optional<QRgb> KeyColour;  // none: the colour of the mark's pixel (1, 1)
  TMarkPattern Pattern;
};

// The version this program writes and the newest it reads.
constexpr int kMarkPresetVersion = 1;

// A preset file that cannot be read: its text names the file and what is wrong.
class EMarkPreset : public Exception {
  using Exception::Exception;
};

// The preset in fileName; a relative File is taken from the preset's folder. A key it does
// not know is left out with a line in notes; a missing one keeps its default. Throws
// EMarkPreset for a file that cannot be read, of a newer version, or with a damaged value
// (naming its key).
TMarkPreset ReadMarkPreset(const QString& fileName, QStringList& notes);

// Writes every value; throws EFCreateError when the file cannot be written.
void WriteMarkPreset(const TMarkPreset& preset, const QString& fileName);
