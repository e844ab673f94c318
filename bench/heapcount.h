#pragma once

#include <atomic>

// The bytes the process's main thread holds on its heap, counted at every
// allocation and release (heapcount.cpp replaces the allocator's entry points).
namespace heap {

extern std::atomic<long long> held;
extern std::atomic<long long> peak;

// Starts a new peak from what is held now; returns that level.
long long startPeak();

} // namespace heap
