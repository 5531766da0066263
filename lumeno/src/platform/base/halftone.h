#pragma once
// Halftone (area-average) resampling, shared by the toolbox's resize and the view, so a
// picture looks the same on screen as it does once resampled.

#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>

// Resamples the whole of source onto a target of targetSize by exact area averaging
// (each target pixel is the average of the source pixels it covers, weighted by the
// covered area) and returns only the part `region` of that target (target coordinates,
// clipped to it), as Format_RGB32. Works on any source format.
//
// With a key colour, pixels of exactly that colour lend no colour to the others: a target
// pixel is the average of the other pixels it covers, and takes the key colour only where
// key pixels cover more than half of it. An average that comes out as the key colour
// itself is moved off it by one step of blue, so it stays visible.
QImage HalftoneResample(const QImage& source, QSize targetSize, QRect region,
                        std::optional<QRgb> key = std::nullopt);
