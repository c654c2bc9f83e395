// Sets the readers' pixel budget for the length of a scope.
#pragma once

#include "Graphics.h"

class TPixelBudget {
public:
    explicit TPixelBudget(std::int64_t pixels) : Old(MaxDecodedPixels()) { SetMaxDecodedPixels(pixels); }
    ~TPixelBudget() { SetMaxDecodedPixels(Old); }
    TPixelBudget(const TPixelBudget&) = delete;
    TPixelBudget& operator=(const TPixelBudget&) = delete;

private:
    std::int64_t Old;
};
