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

// A chain of one variable on the along route: the current chain of a level,
// or the look-ahead chain of the next level, whose vectors wait in buffer
// until the current level is done.
typedef struct fglm_tchain {
  int32_t active;       // the slot holds a chain
  int32_t lane;         // lane it occupies, -1 for none
  uint32_t count;       // vectors computed for this chain
  uint32_t *start;      // D: the start vector x_w^j of the chain
  uint32_t *saved;      // D or null: the next vector, saved while the chain holds no lane
  uint32_t **buffer;    // look-ahead vectors not yet eliminated (count of them, D each)
  uint32_t buffer_cap;  // capacity of buffer in vectors
  double reserved;      // bytes reserved against the look-ahead budget
} fglm_tchain;

// One variable w of a bivariate pass.
typedef struct fglm_bvar {
  int32_t variable;       // w
  fglm_echelon ech;       // copy-on-write copy of the run's echelon, then the chain vectors
  int32_t level;          // x_w-degree of the current chain
  int32_t position;       // t-degree of the next vector of the current chain
  uint32_t bound;         // most vectors the current chain may have
  uint32_t nchain;        // chain vectors installed
  uint32_t *chain_tdeg;   // t-degree of each installed chain vector
  uint32_t *chain_level;  // level of each installed chain vector
  uint32_t chain_cap;     // capacity of the two arrays
  int32_t done;           // the variable is finished
  int32_t start_pending;  // the current chain needs its level start (along route)
  fglm_zp32_biv *result;  // where the generators go
  fglm_tchain slots[2];   // current chain and look-ahead chain (along route)
} fglm_bvar;

// 1 once a fold of bivariate levels into the characteristic polynomial
// failed in this run (the pass then returns -1 for that reason, not for a bad
// variable).
static inline int32_t fglm_zp32_chi_failed(const fglm_zp32_run *run) { return run->chi_failed; }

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
  // Frees the chains of one kept entry and zeroes it.
  void (*kept_drop)(fglm_kept_chains *kept);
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
