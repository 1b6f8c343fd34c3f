/* Critical pairs of an F4 learning run: the run's polynomial table with its
 * basis, the pair list, the update that enters a polynomial (product
 * criterion, the chain criterion on old pairs, Gebauer-Moeller's M and F
 * criteria, the redundant newcomer and the basis clean-up), and the
 * comparators that order polynomials, pairs and index lists.
 *
 * Monomials are indices into the run's polynomial monomial table ("table A",
 * an mht with divisibility masks); every leading monomial and every least
 * common multiple of a pair is inserted there.  Every divisibility decision
 * is a 64-bit mask test followed, only when it passes, by the entrywise test
 * of the packed rows.  The 32 masks after the last basis element are all
 * ones, so that scans read whole rounds of masks; a candidate past the count
 * never reaches the row test.
 *
 * All arrays follow the F4 allocation rule (groebner/f4_alloc_impl.h). */
#ifndef SARN_F4_PAIRS_H
#define SARN_F4_PAIRS_H

#include <stddef.h>
#include <stdint.h>

#include "groebner/f4_mon.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* The polynomial table of a run: the non-zero input polynomials first, then
 * the new rows of the steps in order.  Every polynomial is monic, its
 * monomials strictly decreasing (the first is the leading monomial). */
typedef struct f4_polys {
  uint32_t count;
  uint32_t capacity;      /* 0 at first; 64 at the first growth, then doubled */
  uint32_t *terms;
  uint32_t **mons;        /* per polynomial, table-A indices */
  uint32_t **coeffs;      /* per polynomial, residues */
  uint8_t *redundant;     /* 1 once its lead was found divisible by another's */
  uint32_t nbasis;        /* t */
  uint32_t basis_cap;     /* 194 at first; 2t + 66 when t + 33 exceeds it */
  uint32_t *basis;        /* polynomial index of each element, in joining order */
  uint64_t *basis_masks;  /* mask of each element's lead; 32 all-ones entries follow */
  f4_mon *basis_leads;    /* packed lead row of each element */
  int keep_redundant;     /* two-block order with inhomogeneous input */
} f4_polys;

typedef struct f4_pair {
  uint32_t first;         /* the basis element */
  uint32_t second;        /* the polynomial entered when the pair was made */
  uint32_t lcm;           /* table-A index of lcm(lead(first), lead(second)) */
  uint32_t degree;        /* total degree of the lcm */
} f4_pair;

/* The pair list; its order does not change a step's matrix. */
typedef struct f4_pairs {
  f4_pair *pairs;
  uint64_t *masks;        /* per pair, the mask of its lcm */
  uint32_t count;
  uint32_t capacity;      /* 256 at the first growth, then doubled */
} f4_pairs;

/* Whether a basis lead and the newcomer's lead are coprime, and how that was
 * seen (f4_update_ws.code). */
typedef enum f4_coprime {
  F4_NOT_COPRIME = 0,
  F4_COPRIME_BY_EXPONENTS = 1,  /* the lcm's degree is the sum of the degrees */
  F4_COPRIME_BY_MASKS = 2       /* the divisibility masks show no variable in both */
} f4_coprime;

/* The work record of `update`, reused by every call of a run. */
typedef struct f4_update_ws {
  uint32_t cap;           /* entries of the per-position arrays */
  uint32_t *degree;       /* lcm degree per basis position */
  uint8_t *code;          /* f4_coprime per position */
  uint8_t *alive;
  uint64_t *lcm_mask;
  uint32_t *accepted_at;  /* the position's index in the accepted list */
  uint32_t *sorted;       /* positions in candidate order */
  f4_mon *acc_rows;       /* accepted lcms, cap rows */
  uint64_t *acc_masks;    /* their masks; 32 all-ones entries follow the last */
  uint32_t *old;          /* old pairs examined by the chain criterion */
  uint32_t old_cap;
  uint32_t *buckets;      /* of the counting sort */
  uint32_t bucket_cap;
  f4_mon *scratch[2];     /* two rows */
  int row_len;
} f4_update_ws;

/* Context of lead_asc_cmp. */
typedef struct f4_lead_ctx {
  const mht *table;
  const f4_polys *polys;
} f4_lead_ctx;

/* Context of pair_lcm_desc_cmp: indices are positions in `pairs`. */
typedef struct f4_pair_ctx {
  const mht *table;
  const f4_polys *polys;
  const f4_pair *pairs;
} f4_pair_ctx;

/* Enters polynomial k of the table into the basis and the pair list.
 * Raises SARN_EINPUT (-3) "total degree exceeds the capacity of the exponent
 * type" when an lcm (or a product of coprime leads) has a degree above
 * 32767. */
SARN_EXPORT void update(f4_polys *polys, f4_pairs *pairs, mht *table, f4_update_ws *ws, uint32_t k);
/* -1, 0, 1 for a < b, a = b, a > b; the context is ignored. */
SARN_EXPORT int u32_asc_cmp(void *ctx, uint32_t a, uint32_t b);
/* Increasing leading monomials of polynomials i and j (f4_lead_ctx). */
SARN_EXPORT int lead_asc_cmp(void *ctx, uint32_t i, uint32_t j);
/* Decreasing lcm of pairs i and j; 0 for the same lcm index (f4_pair_ctx). */
SARN_EXPORT int pair_lcm_desc_cmp(void *ctx, uint32_t i, uint32_t j);

SARN_END_DECLS

#endif
