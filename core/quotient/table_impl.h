// Internal helpers of the multiplication table and the operators.
#ifndef SARN_TABLE_IMPL_H
#define SARN_TABLE_IMPL_H

#include <stdint.h>

#include "quotient/table.h"

#ifdef __cplusplus
extern "C" {
#endif

// Adds k rows (1 <= k <= 4) with their coefficients into the n accumulators
// acc, row r over its own length lens[r] <= n, and keeps the counter of
// products since the last fold: when counter + k passes the bound, all n
// entries are folded first and the counter restarts at k.
void acc_add_rows(uint64_t *acc, int n, const uint32_t *const rows[4], const uint32_t coeffs[4], const int lens[4],
                  int k, uint64_t *counter, const zp32_mod *mod);

// Whether a stored row of length len is a normal position rather than
// coordinates: length 1 when D >= 2 (when D = 1 every row is a coordinate).
static inline int table_row_is_position(int len, int dim) { return len == 1 && dim != 1; }

#ifdef __cplusplus
}
#endif

#endif
