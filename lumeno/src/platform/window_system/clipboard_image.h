#pragma once
// The clipboard's picture as both windows paste it.

#include <QImage>

// Whether the clipboard offers a picture, without decoding it: what the menus enable
// their paste items by.
bool ClipboardOffersImage();
// The clipboard's picture as Format_RGB32; a null image when it offers none or offers
// data that does not decode, which is no picture either. Pictures up to the readers' pixel
// budget (MaxPicturePixels) are taken; one whose header declares more throws
// EInvalidGraphic naming its size and the budget, before anything is allocated for it.
QImage ClipboardImage();
