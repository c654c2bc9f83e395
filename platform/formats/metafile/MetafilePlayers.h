// The two record players behind TMetafile. Each reads its header, then plays every
// record onto painter (or, without one, only checks them), inside frame.
#pragma once

#include "ByteReader.h"

#include <QRectF>

class QPainter;

struct TMetafileSize {
    double Width = 0, Height = 0; // pixels at 96 dots per inch
};

bool IsPlaceableWmf(const TByteReader& file);
TMetafileSize ReadWmfSize(const TByteReader& file);
void PlayWmf(const TByteReader& file, QPainter* painter, const QRectF& frame);

bool IsEmf(const TByteReader& file);
TMetafileSize ReadEmfSize(const TByteReader& file);
void PlayEmf(const TByteReader& file, QPainter* painter, const QRectF& frame);
