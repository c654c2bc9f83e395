// The scans' two calls (Parallel.h) on oneTBB's threads: ParallelFor as tbb::parallel_for,
// ParallelForInOrder as a tbb::parallel_pipeline whose last, in-order stage hands each finished
// part to the caller, which reports it. Both take as many threads as our pool would.
// SetScanPool(&kTbbScanPool) runs every scan on more than one thread on them.
#pragma once

#include "Parallel.h"

extern const TScanPool kTbbScanPool;
