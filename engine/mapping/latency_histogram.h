// Hook-to-completion latency in 32 power-of-two buckets: bucket k holds latencies up to
// 1,000 x 2^k ns (bucket 31 takes everything longer).
#pragma once

#include <bit>
#include <cstdint>

namespace vorna::windows {

constexpr int kLatencyBucketCount = 32;

inline uint8_t latencyBucket(uint64_t ns)
{
    // The least k with ns <= 1,000 x 2^k: the bits of (ns / 1,000 rounded up) - 1. Every event
    // with a rule counts its latency, so no loop over the buckets.
    const uint64_t thousands = ns / 1'000 + (ns % 1'000 != 0 ? 1 : 0);
    if (thousands <= 1)
        return 0;
    const int k = std::bit_width(thousands - 1);
    return uint8_t(k < kLatencyBucketCount - 1 ? k : kLatencyBucketCount - 1);
}

// Upper bound of the first bucket at which the running count reaches the ceiling of
// samples x percent / 100; 0 without samples, 1,000 x 2^32 ns if the buckets never reach it.
uint64_t latencyPercentile(const uint64_t (&counts)[kLatencyBucketCount], uint64_t samples, uint32_t percent);

} // namespace vorna::windows
