#pragma once
// The mark window's "Text..." dialog: a mark's text, font, size, weight, colour and an
// outline or shadow. Every change is told at once (OnChange), so the mark window shows it
// while the dialog is open.

#include "text_mark.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QFontComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TTextMarkDialog : public QDialog {
 public:
  TTextMarkDialog(QWidget* parent, const TTextMarkStyle& style, int pixelSize);

  TTextMarkStyle Style() const;
  int PixelSize() const;
  void SetColour(QRgb colour);

  std::function<void()> OnChange;

  QLineEdit* TextEdit;
  QFontComboBox* FontBox;
  QSpinBox* SizeBox;  // the font's size in pixels
  QCheckBox* BoldBox;
  QPushButton* ColourButton;
  QSpinBox* OutlineBox;  // the outline's width in pixels
  QCheckBox* ShadowBox;

 private:
  void Changed();

  QRgb FColour;
};
