/* Symbolic preprocessing of an F4 learning run: the rows of one step before
 * any arithmetic.
 *
 * A step's monomials live in the step table (an mht without masks that
 * shares table A's hash multipliers, so products and quotients are hashed by
 * adding and subtracting stored hashes).  Its mark words say, during
 * preprocessing, 0 not yet examined, 1 examined without a reducer, 2 with a
 * reducer row (f4_sym_mark); the learning step then overwrites them with
 * column numbers.
 *
 * With recycling (inhomogeneous input), a step may keep the previous step's
 * table: it then walks only the monomials it touches, and a reducer row that
 * served the same monomial with the same polynomial in the previous step is
 * taken over without a product.  A kept step that recycles less than a fifth
 * of its reducer non-zeros makes the following steps clear, 1, 3, 7, 7, ...
 * of them.
 *
 * `sarn_f4_reducer_policy` chooses among the divisors of a monomial, read at
 * each search: 0 the first basis element, 1 the last, 2 the one with the
 * fewest terms (the first on a tie), any other value the first after
 * scanning the whole basis. */
#ifndef SARN_F4_SYM_H
#define SARN_F4_SYM_H

#include <stddef.h>
#include <stdint.h>

#include "groebner/f4_la.h"
#include "groebner/f4_mon.h"
#include "groebner/f4_pairs.h"
#include "runtime/sarn_arena.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* The mark word of a step-table monomial during preprocessing. */
typedef enum f4_sym_mark {
  F4_MARK_UNSEEN = 0,      /* not yet examined */
  F4_MARK_NO_REDUCER = 1,  /* examined: no reducer row (no basis lead divides it, or it is kept out) */
  F4_MARK_REDUCER = 2      /* the lead of a reducer row */
} f4_sym_mark;

/* One multiplied polynomial m * g of a step. */
typedef struct f4_symrow {
  uint32_t poly;          /* g in the run's polynomial table */
  uint32_t mult;          /* m in table A when multipliers are recorded, else 0 */
  uint32_t *columns;      /* step-table indices of m * g's monomials, in g's term order */
  uint32_t terms;
} f4_symrow;

typedef struct f4_sym {
  mht *table;                  /* table A: the run's monomials, with masks */
  mht *step;                   /* the step table */
  sarn_arena arena;            /* 16 MiB chunks; the step's rows and streams; reset per step */
  f4_symrow *red;              /* reducer rows */
  f4_symrow *low;              /* rows to reduce */
  uint32_t nred, nlow;
  uint32_t red_cap, low_cap;   /* 256 at the first growth, then doubled */
  f4_symrow *kept;             /* the previous step's reducer rows */
  uint32_t nkept, kept_cap;
  f4_mon *scratch;             /* one packed row, for multipliers */
  int record_mults;            /* a trace is recorded: multipliers go into table A */
  la_ws_zp32 ws;               /* the row reduction's work space, for the whole run */
  int recycling;
  int active;                  /* this step keeps history and walks the touched monomials */
  uint32_t step_no;            /* 1 at the start; +1 per reset while recycling */
  uint32_t keeps;              /* consecutive steps that kept the step table */
  uint32_t backoff;            /* 0 ... 3 */
  uint32_t skip;               /* steps left before recycling is tried again */
  uint32_t hist_cap;           /* entries of the five per-monomial arrays */
  uint32_t *stamp;             /* per monomial: the step that last touched it */
  uint32_t *touched;           /* monomials touched in this step, in order */
  uint32_t ntouched, touched_cap;
  uint32_t *red_step;          /* per monomial: the step of its last reducer */
  uint32_t *red_poly;          /* that reducer's polynomial */
  uint32_t *red_mult;          /* its multiplier index */
  uint32_t *red_row;           /* its position in that step's reducer list */
  uint64_t step_nz, step_recycled;
  uint64_t total_nz, total_recycled;
} f4_sym;

/* Scratch of sym_convert_row, owned by the run. */
typedef struct f4_conv_scratch {
  uint32_t *cols;              /* cap entries */
  uint32_t *stream;            /* 2 cap + 4 words */
  uint32_t cap;
} f4_conv_scratch;

/* Read at every reducer search; a host may set it before a run. */
SARN_EXPORT extern int sarn_f4_reducer_policy;

/* Prepares the next step (keeps or clears the step table); returns the
 * active flag. */
SARN_EXPORT int sym_reset(f4_sym *s);
/* Appends m * g to the reducer rows (reducer != 0) or the rows to reduce:
 * its columns by one product insertion of g's n monomials (table-A indices)
 * with the multiplier row and hash; touched when active.  The returned
 * record moves when the list grows. */
SARN_EXPORT f4_symrow *sym_add_row(f4_sym *s, int reducer, uint32_t poly, const uint32_t *mons, uint32_t n,
                                   const f4_mon *mult_row, uint32_t mult_hash, uint32_t mult_index);
/* When active: the monomials occur in this step (first touch: mark 0). */
SARN_EXPORT void sym_touch(f4_sym *s, const uint32_t *cols, uint32_t n);
/* A reducer row for every monomial of the step still marked 0 that a basis
 * lead divides. */
SARN_EXPORT void symbolic_preprocessing(f4_sym *s, const f4_polys *polys);
/* The matrix row of a symbolic row: column numbers from colnum (the step
 * table's marks after numbering), start column at most npiv, the stream
 * (runs of at least runmin columns) copied into the arena, the coefficients
 * given (not copied).  Adds the run and literal columns to the statistics
 * (null accepted).  Returns the scratch column list. */
SARN_EXPORT uint32_t *sym_convert_row(f4_row *out, const f4_symrow *row, const uint32_t *colnum, uint32_t npiv,
                                      uint32_t *coeffs, uint32_t runmin, f4_conv_scratch *scratch,
                                      sarn_arena *arena, f4_stats *stats);

SARN_END_DECLS

#endif
