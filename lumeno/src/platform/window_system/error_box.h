#pragma once
// The program's one top-level error display. Every command of both windows runs through
// RunCommand: an error that leaves it is shown with its text and the program carries on,
// so no exception crosses a Qt event boundary.

#include <QString>

#include <functional>

// Shows an error's text: a message box once the program has set it, a log line before;
// tests answer in its place.
extern std::function<void(const QString&)> ErrorBox;

void RunCommand(const std::function<void()>& command);
