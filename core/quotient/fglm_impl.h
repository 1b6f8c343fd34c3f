// Internal operations of the FGLM run (internal to the library), reachable by
// the tests through the table of each processor build: the window echelon,
// the wide column kernel of the SIMD builds, the lane-blocked elimination,
// the operators computed on demand and the normal-form reducer.  The
// arguments are those of quotient/fglm.h's records; stats is the run's
// counters array (enum fglm_counters).
#ifndef SARN_FGLM_IMPL_H
#define SARN_FGLM_IMPL_H

#include <stdint.h>

#include "quotient/fglm.h"

#ifdef __cplusplus
extern "C" {
#endif

// The coordinate-to-window value of a coordinate outside the window.
#define FGLM_NO_POSITION 0xffffffffu
// The basis index of an empty place of a group of dense columns.
#define FGLM_EMPTY_SLOT 0xffffffffu

typedef struct fglm_unit_ops {
  int level;  // the build: 0, 256 or 512
  // Appends a row: takes row (width_cap entries), copies coefs (nrows entries) and full (D entries).
  void (*ech_install)(fglm_echelon *ech, uint32_t *row, const uint32_t *coefs, uint32_t scale, const uint32_t *full);
  // Exchanges window positions a and b.
  void (*ech_swap)(fglm_echelon *ech, uint32_t a, uint32_t b);
  // nrows coefficients relative to the rows -> nrows coefficients relative to the full vectors.
  void (*ech_relation)(const fglm_echelon *ech, const zp32_mod *mod, const uint32_t *coefs, uint32_t *out);
  // Checks v + sum rel[k] full_k on every coordinate; returns the number of coordinates added to the window.
  uint32_t (*ech_residual)(fglm_echelon *ech, const zp32_mod *mod, const uint32_t *v, const uint32_t *rel,
                           uint64_t *stats);
  // Adds n coordinates, none of them in the window.
  void (*ech_add_columns)(fglm_echelon *ech, const zp32_mod *mod, const uint32_t *coords, uint32_t n, uint64_t *stats);
  // Copy-on-write copy of src (which must outlive it).
  void (*ech_init_from)(fglm_echelon *copy, const fglm_echelon *src);
  // Gives the copy its own window rows of length cap.
  void (*ech_own_rows)(fglm_echelon *ech, uint32_t cap);
  // Frees what the echelon owns and zeroes it.
  void (*ech_clear)(fglm_echelon *ech);
  // The wide column kernel (null in the generic build): returns the columns done.
  uint32_t (*addcols)(uint64_t *acc, uint32_t *const *rows, uint32_t offset, const uint32_t *mult, const uint32_t *list,
                      uint32_t count, uint32_t n, const zp32_mod *mod);
  // fg_eliminate_l4 and fg_eliminate_l8; lanes holds D x 4 or D x 8 words, rel D entries.
  uint32_t (*eliminate_l4)(fglm_echelon *ech, const uint32_t *const *vecs, uint32_t k, uint64_t *lanes,
                           const zp32_mod *mod, uint32_t *rel, uint64_t *stats);
  uint32_t (*eliminate_l8)(fglm_echelon *ech, const uint32_t *const *vecs, uint32_t k, uint64_t *lanes,
                           const zp32_mod *mod, uint32_t *rel, uint64_t *stats);
  void (*op_init)(fglm_operator *op, const fglm_sym *sym, int32_t v);
  // Computes the stored columns the lane block in (k lanes) needs.
  void (*op_need)(fglm_zp32_run *run, fglm_operator *op, const uint32_t *in, int k);
  void (*op_regroup)(fglm_operator *op);
  void (*op_clear)(fglm_operator *op);
  // out = x_v in on k lanes (1, 2, 4, else 8); acc holds D x k words.
  void (*mul_apply)(fglm_zp32_run *run, fglm_operator *op, int k, const uint32_t *in, uint32_t *out, uint64_t *acc);
  // The eight-lane normal-form reducer from column first.
  void (*nf_reduce_l8)(const fglm_sym *sym, const uint32_t *coeffs, const zp32_mod *mod, uint64_t *acc, uint32_t first,
                       uint64_t *counter);
  void (*run_reset)(fglm_zp32_run *run);
} fglm_unit_ops;

// The operations of each build (no forwarding: call a suffixed one only on a
// processor that has its features).
const fglm_unit_ops *fglm_zp32_units(void);
const fglm_unit_ops *fglm_zp32_units_avx2(void);
const fglm_unit_ops *fglm_zp32_units_avx512(void);

#ifdef __cplusplus
}
#endif

#endif
