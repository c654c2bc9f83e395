// Texts shared by the windows.
#pragma once

// BusyMessage lives with the surface the main window offers the segmentations.
#include "SegmentationSurface.h"
