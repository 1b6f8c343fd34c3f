// The elimination over the rationals: its driver, its prime test, the block
// test of the infinity mode, and the test hooks.
// Internal to the library.
#ifndef SARN_DV_QQ_IMPL_H
#define SARN_DV_QQ_IMPL_H

#include <stdint.h>

#include "rur/dv_qq.h"

SARN_BEGIN_DECLS

/* The modes of dv_run. */
typedef enum dv_mode {
  DV_MODE_ELIMINATE = 0, /* the elimination ideal */
  DV_MODE_INFINITY = 1   /* one ideal per block variable, after the block test */
} dv_mode;

/* The driver of the three modes: every failure raises. */
void dv_run(dv_qq *out, dv_work **work, const polys_bz *sys, int k, int mode, int threads);
/* Prime predicate (context: a polys_bz): 1 when p divides no coefficient
 * (word remainders below 2^32, full ones above); a system without terms
 * accepts every prime. */
int dv_prime_fits(uint64_t p, void *sys);
/* The block test on the leading monomials (first terms) of a basis in n
 * variables: every one holds a positive exponent of a variable among the
 * first k, and every such variable has a leading monomial whose block part
 * is a positive power of it alone.  1 or 0. */
int dv_zerodim_from_basis(const polys_zp32 *basis, int k);
/* Frees what a kept part owns and zeroes it. */
void dv_kept_clear(dv_kept *part);

/* Test hooks, process-wide.  dv_test_refuse(n): the next n primes replayed
 * are refused as if their replay had failed (n < 0: every prime; 0: none).
 * dv_test_lift_cap(cap): the largest target of the lift (cap <= 0 restores
 * the default). */
void dv_test_refuse(int n);
void dv_test_lift_cap(int cap);

SARN_END_DECLS

#endif
