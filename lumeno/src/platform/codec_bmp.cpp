/*
 * Refuses every stream given to TBitmap with EInvalidGraphic; SaveToFile writes nothing.
 */
#include "graphic.h"

void TBitmap::LoadFromStream(QIODevice&) { throw EInvalidGraphic(QStringLiteral("reader not built yet")); }
void TBitmap::SaveToFile(const QString&) const {}
