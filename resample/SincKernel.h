// The inner product of the sinc engine: one output from the ring of input samples and the phase
// table at a 16.16 ring position. Every implementation gives the reference's result bit for bit
// (the left and right sums run in separate lanes, each in the reference's order).
#pragma once

#include <cstdint>
#include <vector>

namespace resample {

namespace ref {
double SincKernel(const double* ring, const double* table, uint32_t position);
// Writes one accumulated output per position (16.16 ring positions below 2^30).
void SincKernelBatch(const double* ring, const double* table, const uint32_t* positions,
                     int32_t count, double* out);
}  // namespace ref
namespace sse2 {
// As ref::SincKernelBatch, reading the paired table made by PairSincTable.
void SincKernelBatch(const double* ring, const double* pairs, const uint32_t* positions,
                     int32_t count, double* out);
}  // namespace sse2
namespace avx2 {
// As sse2::SincKernelBatch; only on processors with AVX2.
void SincKernelBatch(const double* ring, const double* pairs, const uint32_t* positions,
                     int32_t count, double* out);
}  // namespace avx2

// The table (64 x 128 + 1 entries) laid out so that the vector kernel loads each step's left and
// right taps together: for phase p in 0 .. 128 and k in 0 .. 63, entries 2 x (64p + k) and the one
// after it are table[128k + p] and table[128(k + 1) - p].
std::vector<double> PairSincTable(const double* table);

// Runs the fastest kernel allowed by the current level (see SetKernelLevel); pairs is
// PairSincTable(table).
void RunSincKernel(const double* ring, const double* table, const double* pairs,
                   const uint32_t* positions, int32_t count, double* out);

// 0 forces the scalar reference everywhere in the library; any higher value allows the best
// implementation the processor has. Tests use it to compare the paths.
void SetKernelLevel(int level);
int KernelLevel();

}  // namespace resample
