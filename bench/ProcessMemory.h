// The memory of the benchmark's own process, as the kernel counts it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// A field of /proc/self/status ("VmRSS:", "VmHWM:"), in kilobytes; -1 when missing.
inline long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Sets the peak of the memory in use ("VmHWM:") back to what is in use now.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
