/*
 * Passes the hint straight to the widget's tool tip functions.
 */
#include "TNTZoomer.h"

TTNTZoomer::TTNTZoomer(QWidget* parent) : TZoomer(parent) {}

QString TTNTZoomer::Hint() const { return toolTip(); }

void TTNTZoomer::SetHint(const QString& hint) { setToolTip(hint); }
