#pragma once
// What a HEIF file declares for a primary picture that libheif composes from other pictures
// (a grid of tiles, an overlay of layers), read from the file's boxes without libheif, so
// that the memory the composition takes is known before libheif allocates any of it: libheif
// bounds only each side of the canvas.

#include <QByteArray>

#include <cstdint>
#include <optional>

struct THeifComposition {
  std::int64_t Width = 0;  // the canvas that the grid or overlay declares
  std::int64_t Height = 0;
  // The pixels of the pictures it is made of, by their declared sizes, each counted as often
  // as it is named; a picture that is itself composed counts its canvas and its own inputs.
  // Saturates above any budget, so a forged file cannot make it overflow.
  std::int64_t InputPixels = 0;
};

// The composition of the file's primary picture; nothing when that picture is coded by itself
// or the file holds no item boxes (libheif then says what is wrong). Throws EInvalidGraphic
// when the boxes that describe the composition are damaged or make it of itself.
std::optional<THeifComposition> HeifPrimaryComposition(const QByteArray& file);
