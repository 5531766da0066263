#pragma once
// Halftone (area-average) resampling, shared by the toolbox's resize and the view, so a
// picture looks the same on screen as it does once resampled.

#include <QImage>
#include <QRect>
#include <QSize>

// Resamples the whole of source onto a target of targetSize by exact area averaging
// (each target pixel is the average of the source pixels it covers, weighted by the
// covered area) and returns only the part `region` of that target (target coordinates,
// clipped to it), as Format_RGB32. Works on any source format.
QImage HalftoneResample(const QImage& source, QSize targetSize, QRect region);
