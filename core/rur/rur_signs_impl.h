// The shared record of one sign computation and its pool jobs.  Internal to
// the library.
#ifndef SARN_RUR_SIGNS_IMPL_H
#define SARN_RUR_SIGNS_IMPL_H

#include "realroots/dsc_poly.h"
#include "realroots/dsc_refine.h"
#include "runtime/sarn_pool_impl.h"
#include "rur/rur_signs.h"

SARN_BEGIN_DECLS

/* Sign table values besides -1, 0 and 1. */
enum { SIGNS_UNDECIDED = 2 };

typedef struct signs_job {
  const dup_bz *f;      /* not owned */
  const bup_bz *polys;  /* not owned */
  dsc_refine_ctx rctx;  /* of the squarefree f used for the roots */
  dsc_poly *imgs;       /* one image per polynomial */
  const int *skip;      /* null or m flags */
  int n, m, sequence;
  dsc_root *roots;      /* copies of the caller's roots */
  bfi *rootI;           /* the roots' intervals, exactly their dyadic ends */
  int *signs;           /* n x m, SIGNS_UNDECIDED until decided */
  int *wide;            /* per root: refine fast */
  int *tested;          /* per cell: exact test done */
  dup_bz *gcds;         /* gcd(f, p_k) once known */
  int *gcd_known;       /* per polynomial */
  int *list;            /* the items of a parallel run: max(n, n m) */
  /* The squarefree f (f itself when it is squarefree) and the squarefree
   * part of each known gcd (null entries until made; the gcd itself when f
   * is squarefree). */
  const dup_bz *fs;
  dup_bz *gsq;
  int *gsq_known;
  int f_sqfree;
  int live_ctx, live_imgs; /* what sjob_clear frees */
  sarn_failure fail;
} signs_job;

void sjob_clear(void *job);
/* The calling thread's passes, gcds computed and root refinements since the
 * last call (null pointers skipped); zeroes them. */
void rur_signs_counts(long *passes, long *gcds, long *refinements);
/* Decides cell index = root * m + polynomial by an enclosure (or exactly at
 * a point root); writes only its int of the sign table. */
void enclose_one(int index, int thread, void *job);
/* Narrows root list[index] by the fast or slow rate. */
void refine_one(int index, int thread, void *job);
/* Root interval i = its dyadic ends exactly (at least 64 bits). */
void set_root_iv(signs_job *job, int i);

SARN_END_DECLS

#endif
