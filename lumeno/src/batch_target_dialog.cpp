/*
 * Asks in a modal box where the copies go and turns the widgets' state back into a TBatchTarget.
 * An empty OutFolder stands for copies beside the pictures, both in the choice that fills the box
 * and in the one it gives back. Changes to the radio buttons or the folder text run UpdateStates,
 * which keeps OK disabled while a folder is wanted but not named.
 */
#include "batch_target_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TBatchTargetDialog::TBatchTargetDialog(const TBatchTarget& choice, QWidget* owner)
    : QDialog(owner),
      Beside(new QRadioButton(QStringLiteral("&Beside each picture, as its numbered copy"))),
      IntoFolder(new QRadioButton(QStringLiteral("Into one &folder, under their own names:"))),
      Folder(new QLineEdit(choice.OutFolder)),
      Overwrite(new QCheckBox(QStringLiteral("&Replace files of the same name in that folder"))),
      Buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)) {
  setWindowTitle(QStringLiteral("Apply mark to all pictures"));
  // Above the always-on-top mark window, which the question is about.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* browse = new QPushButton(QStringLiteral("C&hoose..."));
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(Folder);
  folderRow->addWidget(browse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Beside);
  layout->addWidget(IntoFolder);
  layout->addLayout(folderRow);
  layout->addWidget(Overwrite);
  layout->addWidget(Buttons);
  (choice.OutFolder.isEmpty() ? Beside : IntoFolder)->setChecked(true);
  Overwrite->setChecked(choice.Overwrite);
  // The two buttons share a parent and so exclude each other: Beside toggles on a switch either
  // way, and IntoFolder needs no connection.
  connect(Beside, &QRadioButton::toggled, this, &TBatchTargetDialog::UpdateStates);
  connect(Folder, &QLineEdit::textChanged, this, &TBatchTargetDialog::UpdateStates);
  // textEdited comes only from the user's typing, not from setText, so ChooseFolder has to select
  // IntoFolder itself.
  connect(Folder, &QLineEdit::textEdited, IntoFolder, [this] { IntoFolder->setChecked(true); });
  connect(browse, &QPushButton::clicked, this, &TBatchTargetDialog::ChooseFolder);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The first states were set before the connections existed, so no signal has run this yet.
  UpdateStates();
}

TBatchTarget TBatchTargetDialog::Choice() const {
  // The answer about replacing is kept while the copies go beside: it holds for the folder
  // when the user goes back to it.
  return {Beside->isChecked() ? QString() : Folder->text().trimmed(), Overwrite->isChecked()};
}

void TBatchTargetDialog::UpdateStates() {
  const bool intoFolder = IntoFolder->isChecked();
  Overwrite->setEnabled(intoFolder);
  // With IntoFolder selected, a folder of "  " trims to nothing and disables OK; with Beside
  // selected the text does not matter.
  Buttons->button(QDialogButtonBox::Ok)
      ->setEnabled(!intoFolder || !Folder->text().trimmed().isEmpty());
}

void TBatchTargetDialog::ChooseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(this, windowTitle(), Folder->text());
  // A cancelled folder box returns an empty string; the folder and the selected button then stay
  // as they were.
  if (chosen.isEmpty()) return;
  Folder->setText(chosen);
  IntoFolder->setChecked(true);
}

std::optional<TBatchTarget> AskBatchTarget(QWidget* owner, const TBatchTarget& remembered) {
  TBatchTargetDialog dialog(remembered, owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}
