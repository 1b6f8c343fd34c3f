// Internal state and helpers of the Wiedemann RUR.
#ifndef SARN_WIEDEMANN_IMPL_H
#define SARN_WIEDEMANN_IMPL_H

#include <stdint.h>

#include "quotient/wiedemann.h"
#include "runtime/zp_mod.h"

#ifdef __cplusplus
extern "C" {
#endif

// The calling thread's statistics of the engine.
extern __thread wiedemann_stats sarn_wiedemann_stats __attribute__((visibility("hidden")));

// C[m + i] = C[m + i] - c B[i] modulo the prime of mod, for i < n (residues).
void sub_mul_shift(uint32_t *C, const uint32_t *B, int n, int m, uint32_t c, const zp32_mod *mod)
    __attribute__((visibility("hidden")));

#ifdef __cplusplus
}
#endif

#endif
