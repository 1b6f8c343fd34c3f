// The internal integer matrix of powers read by pol_bz_eval_wt_pow_mat: the
// matrix template over GMP integers, storage and power rows only.
#ifndef SARN_POL_IMPL_H
#define SARN_POL_IMPL_H

#include "types/pol.h"

namespace sarn {

// nrows rows of ncols integers 0 on the default heap.
void mat_bz_init(mat_bz *m, int nrows, int ncols);
// Frees rows and row array; the counts stay (a second clear does nothing).
void mat_bz_clear(mat_bz *m);
// Registers the row array, then every row, as collector roots.
void mat_bz_set_root(mat_bz *m);
// Row i of p := v_i, v_i^2, ..., k_i entries (v_i at least), i < v's dimension.
void vec_bz_pow_rows(mat_bz *p, const vec_bz *v, const vec_intgr *k);

}  // namespace sarn

#endif
