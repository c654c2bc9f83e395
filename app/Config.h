// Texts shared by the windows.
#pragma once

// Shown when a segmentation is asked to start while another one runs.
inline const char* const BusyMessage = "The application is busy processing.\r\nPlease try again later.";
