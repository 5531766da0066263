/*
 * Edits a text mark's style in a form whose widgets hold the values themselves; only the colour is
 * kept in a field, FColour. Edits end in Changed, which calls OnChange without arguments, so the
 * listener reads the new state back through Style and PixelSize. The outline is shown in pixels
 * but stored as a fraction of the font size.
 */
#include "text_mark_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFontInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

TTextMarkDialog::TTextMarkDialog(QWidget* parent, const TTextMarkStyle& style, int pixelSize)
    : QDialog(parent), FColour(style.Colour) {
  setWindowTitle(QStringLiteral("Text mark"));
  TextEdit = new QLineEdit(style.Text, this);
  FontBox = new QFontComboBox(this);
  if (!style.Family.isEmpty()) FontBox->setCurrentFont(QFont(style.Family));
  SizeBox = new QSpinBox(this);
  SizeBox->setRange(4, 2000);
  SizeBox->setSuffix(QStringLiteral(" px"));
  SizeBox->setValue(pixelSize);
  BoldBox = new QCheckBox(QStringLiteral("Bold"), this);
  BoldBox->setChecked(style.Weight >= QFont::Bold);
  ColourButton = new QPushButton(this);
  OutlineBox = new QSpinBox(this);
  OutlineBox->setRange(0, 200);
  OutlineBox->setSuffix(QStringLiteral(" px"));
  // An outline of 0.05 at a font size of 40 shows as 2 px.
  OutlineBox->setValue(int(std::lround(style.Outline * pixelSize)));
  ShadowBox = new QCheckBox(QStringLiteral("Shadow"), this);
  ShadowBox->setChecked(style.Shadow);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Text:"), TextEdit);
  form->addRow(QStringLiteral("Font:"), FontBox);
  form->addRow(QStringLiteral("Size:"), SizeBox);
  form->addRow(QString(), BoldBox);
  form->addRow(QStringLiteral("Colour:"), ColourButton);
  form->addRow(QStringLiteral("Black outline:"), OutlineBox);
  form->addRow(QString(), ShadowBox);
  form->addRow(buttons);

  // Connected only after the widgets are filled, so that the starting values are not reported as
  // edits.
  connect(TextEdit, &QLineEdit::textChanged, this, [this] { Changed(); });
  connect(FontBox, &QFontComboBox::currentFontChanged, this, [this] { Changed(); });
  for (QSpinBox* box : {SizeBox, OutlineBox})
    connect(box, &QSpinBox::valueChanged, this, [this] { Changed(); });
  for (QCheckBox* box : {BoldBox, ShadowBox})
    connect(box, &QCheckBox::toggled, this, [this] { Changed(); });
  connect(ColourButton, &QPushButton::clicked, this, [this] {
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(FColour), this);
    // A cancelled colour dialog returns an invalid colour, and the old one stays.
    if (chosen.isValid()) SetColour(chosen.rgb());
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Gives the button its first name and colour; OnChange is still empty here, so nobody is called.
  SetColour(FColour);
}

TTextMarkStyle TTextMarkDialog::Style() const {
  TTextMarkStyle style;
  style.Text = TextEdit->text();
  // The family the font is drawn in: untouched, the box holds the desktop's generic name
  // ("Sans Serif"), which a preset would then name as a font that is not installed.
  style.Family = QFontInfo(FontBox->currentFont()).family();
  style.Weight = BoldBox->isChecked() ? QFont::Bold : QFont::Normal;
  style.Colour = FColour;
  // The size box starts at 4, so this never divides by zero. The pixels stay put when the size
  // changes: 2 px is 0.05 at 40 and 0.025 at 80.
  style.Outline = double(OutlineBox->value()) / SizeBox->value();
  style.Shadow = ShadowBox->isChecked();
  return style;
}

int TTextMarkDialog::PixelSize() const { return SizeBox->value(); }

void TTextMarkDialog::SetColour(QRgb colour) {
  // Kept opaque whatever alpha comes in: 0x00ff0000 becomes 0xffff0000.
  FColour = colour | 0xff000000;
  ColourButton->setText(QColor::fromRgb(FColour).name());
  ColourButton->setStyleSheet(
      QStringLiteral("background-color: %1").arg(QColor::fromRgb(FColour).name()));
  Changed();
}

void TTextMarkDialog::Changed() {
  if (OnChange) OnChange();
}
