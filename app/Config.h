// Texts shared by the windows.
#pragma once

// BusyMessage lives with the main window's surface, where the tool windows reach it.
#include "MainSurface.h"
