#pragma once
// The picture view that the main window places: the view with a Unicode hint. Pictures
// load from Unicode file names in every view here, so the picture needs no other type.

#include "zoomer.h"

class TTNTZoomer : public TZoomer {
 public:
  explicit TTNTZoomer(QWidget* parent = nullptr);

  // The hint is the widget's tool tip.
  QString Hint() const;
  void SetHint(const QString& hint);
};
