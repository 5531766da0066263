#include "Errors.h"

#include <cstring>

namespace vellumin {

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace vellumin
