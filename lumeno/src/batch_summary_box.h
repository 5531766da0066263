#pragma once
// The summary after "Apply mark to all pictures": its text in a read-only view that scrolls,
// with OK below it, the whole box within the screen however many files the text lists.

#include <QDialog>

class QDialogButtonBox;
class QPlainTextEdit;

class TBatchSummaryBox : public QDialog {
 public:
  // Names whose bytes are not UTF-8 are shown as the rest of the window shows them.
  TBatchSummaryBox(const QString& text, QWidget* owner);

  QPlainTextEdit* Text;
  QDialogButtonBox* Buttons;

 private:
  // As large as the text needs, but at most most of the screen, centred over owner.
  void FitScreen(QWidget* owner);
};
