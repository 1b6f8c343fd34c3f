/* F4 input systems: a polynomial system with integer coefficients prepared
 * once for F4 runs at many primes.
 *
 * Every term is a packed monomial (groebner/f4_mon.h); the terms of each
 * polynomial are in strictly decreasing order under the input's order (DRL,
 * or the two-block order on x_1 ... x_k), and terms with equal monomials are
 * merged while all their source terms are kept, so that a merged coefficient
 * modulo any prime is the sum of its source coefficients modulo that prime
 * (it may be 0; the term stays).  An input is immutable once made and may be
 * read by any number of threads; it points at the source system's
 * coefficients and must not outlive the source system.  All its blocks are
 * system blocks. */
#ifndef SARN_F4_INPUT_H
#define SARN_F4_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include "groebner/f4_mon.h"
#include "runtime/sarn_export.h"
#include "types/polys.h"

SARN_BEGIN_DECLS

typedef struct f4_input {
  int nvars;               /* n */
  int row_len;             /* L, the packed row length for n */
  int block;               /* 0 < k < n: two-block order on x_1 ... x_k; else 0 (DRL) */
  int npolys;              /* m, as in the source system */
  int *nterms;             /* merged terms t_i of each polynomial */
  f4_mon ***rows;          /* rows[i][t]: packed row of merged term t, its own block */
  int **ranges;            /* ranges[i]: t_i + 1 positions into the polynomial's source list */
  uint32_t **sources;      /* sources[i]: per source term, its index in the coefficient array */
  bz *coeffs;              /* the source system's coefficients (not owned) */
  uint64_t nsources;       /* source terms of all polynomials */
  /* Optional residues, one per source term and indexed like coeffs, read
   * instead of the integers when not null.  Made null and never freed here:
   * a caller that needs its own residues passes a shallow copy of the record
   * carrying its pointer (such a copy is never given to f4_input_free). */
  uint32_t *residues;
} f4_input;

/* The input of a system under DRL (block 0, or a block outside 0 < k < n)
 * or the two-block order.  On refusal returns null with "empty system",
 * "negative exponent" or "degree too large (>= 32768)" written into msg
 * (when msg is not null and size > 0; msg holds "" after a success). */
SARN_EXPORT f4_input *f4_input_new_order(const polys_bz *sys, int block, char *msg, uint64_t size);
/* Merged coefficient k of polynomial r modulo the odd prime p. */
SARN_EXPORT uint32_t in_coeff_mod_zp32(const f4_input *in, int r, int k, uint32_t p);
/* Releases the input (null accepted); the source system stays. */
SARN_EXPORT void f4_input_free(f4_input *in);

SARN_END_DECLS

#endif
