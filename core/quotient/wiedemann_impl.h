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

// Berlekamp-Massey on a_0, a_1, ...: the connection polynomial C and the
// previous polynomial B (len_b coefficients), D + 2 residues each (the
// caller's arrays; T is a third one of that size), the length L, the shift m
// and the last non-zero discrepancy b.
typedef struct wiedemann_bm {
  uint32_t *C, *B, *T;
  int L, len_b, m;
  uint32_t b;
} wiedemann_bm;

// What wiedemann_bm_step returns.
enum { WIEDEMANN_BM_GAVE_UP = 0, WIEDEMANN_BM_GO_ON = 1 };

// C = B = 1, L = 0, m = 1, b = 1.
void wiedemann_bm_start(wiedemann_bm *s, int D) __attribute__((visibility("hidden")));
// One step on a_i (a holds a_0 .. a_i): gives up when the update would need
// m + len_b > D + 2 coefficients.
int wiedemann_bm_step(wiedemann_bm *s, const uint32_t *a, int i, int D, const zp32_mod *mod)
    __attribute__((visibility("hidden")));

// C[m + i] = C[m + i] - c B[i] modulo the prime of mod, for i < n (residues).
void sub_mul_shift(uint32_t *C, const uint32_t *B, int n, int m, uint32_t c, const zp32_mod *mod)
    __attribute__((visibility("hidden")));

#ifdef __cplusplus
}
#endif

#endif
