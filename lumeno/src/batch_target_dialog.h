#pragma once
// The question before "Apply mark to all pictures" runs: where the copies go (beside each
// picture as its numbered sibling, or into one folder under their own names) and whether a
// copy in that folder may replace a file of its name.

#include "mark_settings.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QRadioButton;

class TBatchTargetDialog : public QDialog {
 public:
  // Opens with the choice given, as the user last made it.
  TBatchTargetDialog(const TBatchTarget& choice, QWidget* owner);

  TBatchTarget Choice() const;

  QRadioButton* Beside;
  QRadioButton* IntoFolder;
  QLineEdit* Folder;
  QCheckBox* Overwrite;
  QDialogButtonBox* Buttons;

 private:
  // Replacing is a question only for a folder, and OK needs one named: a numbered sibling is
  // always a new name.
  void UpdateStates();
  void ChooseFolder();
};

// Asks; nothing when the user cancels.
std::optional<TBatchTarget> AskBatchTarget(QWidget* owner, const TBatchTarget& remembered);
