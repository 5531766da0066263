/*
 * Turns exceptions that leave a command into text for a replaceable handler.
 */
#include "error_box.h"

#include "types.h"

#include <new>

std::function<void(const QString&)> ErrorBox = [](const QString& text) {
  qWarning("%s", qPrintable(text));
};

void RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const Exception& error) {
    ErrorBox(error.Message());
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it and show
    // what() instead.
    ErrorBox(QStringLiteral("Out of memory"));
  } catch (const std::exception& error) {
    ErrorBox(QString::fromLocal8Bit(error.what()));
  }
}
