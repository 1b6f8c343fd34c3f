// The decomposition driver's records, its pool job and its internal steps.
// Internal to the library.
#ifndef SARN_BIVARIATE_BIV_DEC_IMPL_H
#define SARN_BIVARIATE_BIV_DEC_IMPL_H

#include <stdint.h>

#include "bivariate/biv_dec.h"
#include "runtime/sarn_pool_impl.h"
#include "rur/mm_lift.h"

SARN_BEGIN_DECLS

/* Modes of the driver. */
enum {
  BIV_MODE_SHEARED = 0, /* sheared, for the RUR */
  BIV_MODE_LEVELS = 1,  /* the decomposition */
  BIV_MODE_COEFFS = 2   /* the resultant and the coefficients only */
};

/* Statuses of an image row. */
enum {
  BIV_ROW_PENDING = 0x7fff, /* not computed yet (stored as 0 in the status array) */
  BIV_ROW_GOOD = 1,         /* kept */
  BIV_ROW_BAD_PRIME = 0,    /* this prime is bad */
  BIV_ROW_BAD_REF = -1      /* the reference was bad */
};

/* One non-empty stratum of the reference. */
typedef struct biv_level {
  int k;      /* the level */
  int flen;   /* factor length (coefficients) */
  int H;      /* the longest x-length among the y-coefficients of S_k */
  int offset; /* where the level starts in a row */
} biv_level;

/* One reference attempt of the driver. */
typedef struct biv_work {
  biv_level *levels;
  int mode;
  int lclen; /* length of the reference's lc factor (mode 1), else 0 */
  int nlevels;
  int top;    /* k of the last level; 1 without levels */
  int resdeg; /* resultant degree at the reference */
  int rowlen; /* residues per row */
  int psc_wanted;
  int psc_count;    /* psc_0 .. psc_(count-1) are lifted */
  int psc_offset;   /* where psc_1 starts in a row */
  int *psc_lengths; /* entry 0 is 0 */
  int all_psc;
  int res_only;
  int certify;
  int sqfdeg; /* degree of the squarefree resultant at the reference */
  long shear;
  uint64_t *primes; /* capacity primes; entry 0 confirms */
  uint64_t *rows;   /* capacity x rowlen residues */
  int *statuses;    /* capacity statuses, 0 until computed */
  bup_bz P, Q;      /* the polynomials after the shear */
  vec_bz values;    /* the lifted row */
  bz lcprod;        /* lc_x(lc_y(P)) lc_x(lc_y(Q)) */
  int *bounds;      /* bit bound per row entry */
  mm_lift lift;
  int lift_init;
  int *voffs;    /* offset of each lift vector in a row */
  bup_zp64 conf; /* the confirming row cut into the lift's vectors */
} biv_work;

/* What the pool jobs read. */
typedef struct biv_image_job {
  const bup_bz *P, *Q;
  const biv_level *levels;
  int mode;
  int lclen;
  int nlevels;
  int top;
  int resdeg;
  int rowlen;
  int psc_wanted;
  int psc_count;
  int psc_offset;
  const int *psc_lengths;
  int lc_wanted; /* mode 1 */
  int sqfdeg;
  const uint64_t *primes;
  uint64_t *rows;
  int *statuses;
  int start, end; /* indices of the current run */
  int step;       /* the thread count */
  sarn_failure fail;
} biv_image_job;

/* The driver: mode as above, shear_mode (mode 0 only) BIV_NO_SHEAR or a
 * search, e 2 for the resultant only, 1 for the signed coefficients. */
int biv_decompose(biv_dec *dec, const bup_bz *P, const bup_bz *Q, int shear_mode, int bits, int threads, int mode,
                  int e);
/* Test hook: caps the number of shears the sheared mode tries at one
 * reference prime (limit <= 0: the computed limit). */
void biv_set_shear_limit(int limit);
/* bup_bz_resultant on threads threads (0: SARN_NB_THREADS); writes nothing
 * global. */
void bup_bz_resultant_threads(vec_bz *out, const bup_bz *P, const bup_bz *Q, int threads);
/* Fills the row for prime p (zeroed, rowlen residues) and returns its status
 * (BIV_ROW_GOOD, BIV_ROW_BAD_PRIME, BIV_ROW_BAD_REF). */
int image_body(const biv_image_job *job, uint64_t p, uint64_t *row);
/* Pool job: the pending rows start + t, start + t + step, ... below end. */
void worker(int t, void *job);
/* 1 when p divides every coefficient of the leading y-coefficient of P; 0
 * for P zero or when one survives. */
int lc_vanishes_mod(const bup_bz *P, uint64_t p);
/* Frees the attempt's allocations (and the lift when it was made). */
void work_drop_reference(biv_work *work);

SARN_END_DECLS

#endif
