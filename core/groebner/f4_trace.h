/* The trace of an F4 learning run: what a replay needs to redo the run at
 * another prime without symbolic work.
 *
 * Run polynomials are numbered in one table: first the input polynomials
 * that take part (with a term that is non-zero at the learning prime), in
 * increasing leading monomial, then step after step the new basis elements.
 * A matrix row is named by its (source run polynomial, multiplier) pair; a
 * step records only the reducers it used and the rows that became new rows.
 * Steps are numbered from 1 in `last_use`.
 *
 * The learning run fills the trace; its self-check replay completes the
 * warm-up fields (column orders, new leads, stored matrices); afterwards it
 * is read-only.  All arrays are system blocks. */
#ifndef SARN_F4_TRACE_H
#define SARN_F4_TRACE_H

#include <stddef.h>
#include <stdint.h>

#include "groebner/f4_la.h"
#include "groebner/f4_mon.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* The last_use of an output polynomial: no step releases it. */
#define F4_LAST_USE_OUTPUT 0xFFFFFFFFu

typedef struct f4_trace_step {
  uint32_t nred;               /* reducer rows the step used */
  uint32_t nlow;               /* rows to reduce that gave a new basis element */
  uint32_t *red_sources;       /* per reducer: its source run polynomial */
  uint32_t *red_mults;         /* per reducer: its multiplier (trace table index) */
  uint32_t *row_sources;       /* per row to reduce, in the order of the reduction */
  uint32_t *row_mults;
  uint32_t *new_leads;         /* per row: the lead (trace table index) of its new row; 0 until known */
  uint32_t leads_known;
  uint32_t nnew;               /* new basis elements of the step */
  uint32_t first_new;          /* run polynomial index of the first of them */
  uint32_t columns_recorded;   /* 1 once the column order below holds */
  uint32_t ncols;
  uint32_t npiv;
  uint32_t *column_mons;       /* per column: its monomial in a replay's step table */
  uint32_t rows_stored;        /* 1 when the matrix is stored below */
  f4_row *stored_reducers;     /* nred rows, own streams, null coefficients */
  f4_row *stored_rows;         /* nlow rows, stored the same way */
  uint32_t *stored_leads;      /* per row: the expected lead column */
  uint32_t **stored_supports;  /* per new row: the columns of its monomials */
} f4_trace_step;

typedef struct f4_trace {
  uint32_t nvars;
  uint32_t prime;              /* the learning prime */
  mht *table;                  /* the run's table A: monomials of run polynomials and multipliers */
  uint32_t ninputs;            /* polynomials of the input */
  uint32_t *kept_counts;       /* per input (ninputs + 1): merged terms non-zero at the prime */
  uint32_t **kept_positions;   /* per input: their positions among its merged terms, increasing */
  uint32_t nparticipating;     /* inputs that take part */
  uint32_t *input_of;          /* per participating input, in run order: its input index */
  uint32_t npolys;             /* run polynomials */
  uint32_t *terms;             /* per run polynomial */
  uint32_t **mons;             /* per run polynomial: trace table indices, decreasing */
  uint32_t *last_use;          /* per run polynomial (npolys + 1): last step reading it; outputs F4_LAST_USE_OUTPUT */
  uint32_t nsteps;
  f4_trace_step *steps;
  uint32_t noutputs;           /* polynomials of the reduced basis */
  uint32_t *outputs;           /* their run polynomial indices, in the order of the learnt support */
  uint64_t stored_bytes;
  uint64_t budget;             /* bytes of matrices the warm-up may store; 0 stores none */
} f4_trace;

/* Releases the trace and everything it owns; null is ignored. */
SARN_EXPORT void f4_trace_free_zp32(f4_trace *trace);

SARN_END_DECLS

#endif
