/* The F4 learning run: the reduced Groebner basis of an F4 input modulo an
 * odd prime below 2^31, by F4 with the normal strategy (all pairs of the
 * smallest degree per step; under the two-block order, of the smallest
 * sugar, each monomial reduced by a divisor of the smallest sugar),
 * optionally recording a trace that replays the same computation at other
 * primes.  The step lines of verbosity 2 print the degree or the sugar.
 *
 * A run raises the calling thread's system-memory depth and opens a
 * system-block region for its whole call: the basis and trace it returns are
 * system blocks owned by the caller, and a raise inside releases everything
 * the run made. */
#ifndef SARN_F4_LEARN_H
#define SARN_F4_LEARN_H

#include <stddef.h>
#include <stdint.h>

#include "groebner/f4_input.h"
#include "groebner/f4_la.h"
#include "groebner/f4_mon.h"
#include "groebner/f4_trace.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* The options of one run. */
typedef struct f4_options {
  int verbosity;            /* 2 or more: step and matrix lines through sarn_printf */
  int record_trace;         /* record a trace (when a trace out-parameter is given) */
  uint64_t trace_budget;    /* MiB of matrices the trace may store in its warm-up */
  int skip_check;           /* do not replay a recorded trace before returning it */
  int lanes;                /* rows reduced at once; 0 chooses per step */
  int random_combinations;  /* without a trace, reduce random combinations of the rows */
  int row_signatures;       /* with a trace and lanes: group recorded rows by row signatures */
  int no_recycling;         /* never recycle reducer rows between steps */
  int keep_zero_terms;      /* a basis built from a replay keeps zero coefficients */
} f4_options;

/* A basis modulo p: monic polynomials in increasing leading monomial, terms
 * decreasing.  Every array is a separate block (at least one row and one
 * word per polynomial). */
typedef struct f4_gb {
  uint32_t prime;
  int nvars;
  int row_len;
  uint32_t npolys;
  uint32_t *terms;
  f4_mon **rows;            /* per polynomial, terms x row_len entries */
  uint32_t **coeffs;        /* per polynomial, residues; the first is 1 */
} f4_gb;

/* The reduced Groebner basis of the input modulo p under the input's order.
 * Raises SARN_EINPUT (-3) "not an odd prime below 2^31" unless p is odd and
 * 3 <= p < 2^31 (primality is the caller's contract).  With
 * options->record_trace and a trace pointer, *trace receives the trace;
 * unless options->skip_check is set, the trace is first replayed at p, which
 * completes it (column orders, leads, matrices within the budget), and
 * SARN_EINTERNAL (-5) "internal error, the trace does not reproduce the basis
 * (status %d)" is raised when the replay does not rebuild the basis.  stats
 * (or null) receives the run's statistics.  Null options mean all zero. */
SARN_EXPORT f4_gb *f4_learn_zp32(const f4_input *in, uint32_t p, const f4_options *options, f4_trace **trace,
                                 f4_stats *stats);
/* Releases a basis; null is ignored. */
SARN_EXPORT void f4_gb_free_zp32(f4_gb *gb);
/* 1 when both have the same polynomial and variable counts and, polynomial
 * by polynomial, the same terms, rows and coefficients; else 0. */
SARN_EXPORT int f4_gb_equal_zp32(const f4_gb *a, const f4_gb *b);

SARN_END_DECLS

#endif
