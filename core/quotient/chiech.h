/* The block echelon of Krylov chains modulo a prime, and its fill: the
 * characteristic polynomial of an operator on a quotient of dimension D as the
 * product of the polynomials of successive Krylov chains v, A v, A^2 v, ...,
 * each taken modulo the span of everything installed before it.
 *
 * The echelon holds every installed vector as a row in echelon form under a
 * column permutation: row t has its pivot at position t and stores the
 * D - t residues of positions t .. D - 1 (entry 0 is 1).  Vectors arrive in
 * batches of up to eight and are eliminated together in four or eight lanes,
 * or one at a time when the batches share few rows.  Every allocation and
 * release follows the memory rule of the Gröbner code at that moment (system
 * blocks while the thread's system-memory depth is positive, else the default
 * paged heap): create, use and free a record under the same rule.
 *
 * Each entry exists in three processor builds (generic, _avx2, _avx512) that
 * compute the same results; the generic entry forwards to the build the
 * unit's cached level selects (SARN_SIMD read at the unit's first call).  A
 * suffixed entry may only be called on a processor that has its features. */
#ifndef SARN_CHIECH_H
#define SARN_CHIECH_H

#include <stdint.h>

#include "runtime/sarn_export.h"
#include "runtime/zp_mod.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct chiech_zp32 {
  zp32_mod mod;            /* copy of the modulus record of the creation */
  uint32_t dim;            /* D, the length of every vector */
  uint32_t rows;           /* rows installed */
  uint32_t row_cap;        /* capacity of row */
  uint32_t *perm;          /* position -> coordinate */
  uint32_t *iperm;         /* coordinate -> position */
  uint32_t **row;          /* row t: residues of positions t .. D - 1, entry 0 = 1 */
  uint32_t chain_start;    /* first row of the chain in progress */
  uint32_t **chain_mult;   /* t-th row of the chain: its t multipliers on the chain's earlier rows */
  uint32_t *chain_inv;     /* t-th row of the chain: inverse of its pivot before normalising */
  uint32_t chain_cap;      /* capacity of chain_mult and chain_inv */
  uint64_t stat_mult;      /* last elimination: non-zero multipliers used */
  uint64_t stat_rows;      /* last elimination: rows used */
  uint8_t *row_mark;       /* rows used by the current one-vector-at-a-time elimination */
  int32_t sequential;      /* 1: eliminate batches one vector at a time */
  int32_t lanes;           /* 4 or 8 */
  uint64_t *lane_buf;      /* D x 8 accumulators of the elimination */
  uint32_t *relation;      /* D + 1 coefficients of the last relation, constant first */
  uint64_t row_updates;    /* rows applied to vectors, one per row and kernel call */
  uint64_t chains_started; /* chains started by the fill */
  uint64_t wasted;         /* vectors the fill computed and never eliminated */
  double elim_seconds;     /* time in the elimination */
  double apply_seconds;    /* time in the fill's product callback */
} chiech_zp32;

/* Writes into the lane block out (lanes vectors of D residues, entry i of lane
 * k at i lanes + k) the operator's products of the lane block in. */
typedef void (*chiech_apply_fn)(void *ctx, int lanes, const uint32_t *in, uint32_t *out);
/* Receives a closed chain's polynomial: k + 1 coefficients, constant first,
 * coeffs[k] = 1.  Returns 0 to go on, anything else stops the fill. */
typedef int (*chiech_close_fn)(void *ctx, const uint32_t *coeffs, int k);

/* An empty echelon of dimension D at the prime of mod.  lanes 4 or 8 is kept;
 * any other value takes F4C_FGLM_CHI_LANES when it reads as 4 or 8, else 8
 * when F4C_FGLM_LANES reads as 8, else 4. */
SARN_EXPORT chiech_zp32 *chiech_zp32_new(uint32_t D, const zp32_mod *mod, int lanes);
/* Frees the record and everything it owns; null is accepted. */
SARN_EXPORT void chiech_zp32_free(chiech_zp32 *rec);
/* Seeds a fresh record with count rows in the stored form under the position
 * order perm (D entries).  The record takes over the row arrays (allocated
 * under the memory rule); the pointer array and perm stay the caller's. */
SARN_EXPORT void chiech_zp32_set_rows(chiech_zp32 *rec, uint32_t count, const uint32_t *perm, uint32_t **rows);
/* Starts a new chain and installs the n vectors (D residues each, coordinate
 * order) in batches of up to eight.  Returns 1 with *pos the index of the first
 * dependent vector (relation[0 .. *pos] then holds the chain's monic
 * polynomial, constant first; later vectors are not installed), else 0 with
 * *pos = n. */
SARN_EXPORT int chiech_zp32_chain(chiech_zp32 *rec, const uint32_t *const *vectors, uint32_t n, uint32_t *pos);
/* Completes the rows with Krylov chains of unit vectors until they span the
 * quotient, advancing up to `lanes` chains in the lanes of one product call,
 * and hands every closed chain's polynomial to close.  d and coeffs (d + 1,
 * monic) are the operator's minimal polynomial.  Returns 0 when the rows reach
 * D (at once when they are there on entry), -1 when close returned non-zero
 * or d < 1.  The work memory is sized against a quarter of F4C_FGLM_MEM_MB
 * MiB (2^30 bytes when unset or not positive). */
SARN_EXPORT int chiech_zp32_fill(chiech_zp32 *rec, int d, const uint32_t *coeffs, int lanes, chiech_apply_fn apply,
                                 void *apply_ctx, chiech_close_fn close, void *close_ctx);

/* The same entries of the AVX2 and AVX-512 builds. */
SARN_EXPORT chiech_zp32 *chiech_zp32_new_avx2(uint32_t D, const zp32_mod *mod, int lanes);
SARN_EXPORT void chiech_zp32_free_avx2(chiech_zp32 *rec);
SARN_EXPORT void chiech_zp32_set_rows_avx2(chiech_zp32 *rec, uint32_t count, const uint32_t *perm, uint32_t **rows);
SARN_EXPORT int chiech_zp32_chain_avx2(chiech_zp32 *rec, const uint32_t *const *vectors, uint32_t n, uint32_t *pos);
SARN_EXPORT int chiech_zp32_fill_avx2(chiech_zp32 *rec, int d, const uint32_t *coeffs, int lanes,
                                      chiech_apply_fn apply, void *apply_ctx, chiech_close_fn close,
                                      void *close_ctx);
SARN_EXPORT chiech_zp32 *chiech_zp32_new_avx512(uint32_t D, const zp32_mod *mod, int lanes);
SARN_EXPORT void chiech_zp32_free_avx512(chiech_zp32 *rec);
SARN_EXPORT void chiech_zp32_set_rows_avx512(chiech_zp32 *rec, uint32_t count, const uint32_t *perm,
                                             uint32_t **rows);
SARN_EXPORT int chiech_zp32_chain_avx512(chiech_zp32 *rec, const uint32_t *const *vectors, uint32_t n,
                                         uint32_t *pos);
SARN_EXPORT int chiech_zp32_fill_avx512(chiech_zp32 *rec, int d, const uint32_t *coeffs, int lanes,
                                        chiech_apply_fn apply, void *apply_ctx, chiech_close_fn close,
                                        void *close_ctx);

#ifdef __cplusplus
}
#endif

#endif
