/* Records shared by the Descartes isolators: the cell of the bisection tree
 * (dsc_node), the change of frame between two cells (dsc_transform), the
 * growable cell stack that thieves rob at its bottom (dsc_stack), the result
 * of a run with its statistics (dsc_result), the integer options
 * (dsc_options), the isolating interval handed to callers (dsc_root) and the
 * result of a sign-variation count (dsc_var01_count).
 *
 * A cell (c, k) is the dyadic interval [c/2^k, (c+1)/2^k]; an exact root
 * stored in a node is c/2^k.  Node arrays live on the calling thread's
 * default paged heap; every record of a stack's array, live or not, holds an
 * initialised GMP integer.  None of these records locks itself.
 *
 * Live view: when sarn_dsc_live_wanted is nonzero at the moment a worker is
 * initialised, the worker publishes the address of the result it fills in
 * sarn_dsc_live_result (the most recent worker wins) and withdraws it again
 * when it is cleared.  A host reading the counters through that pointer
 * races with the run: the values are informative snapshots only. */
#ifndef SARN_DSC_H
#define SARN_DSC_H

#include "runtime/sarn_export.h"
#include "types/dyad.h"
#include "types/scalar.h"

SARN_BEGIN_DECLS

/* Sign codes besides -1, 0 and 1.  DSC_SGN_UNSETTLED: an interval sign left
 * open (an interval holding 0 that is not exactly 0, or a NaN endpoint), as
 * the interval primitives return it.  DSC_SGN_UNKNOWN: a sign not taken (yet),
 * as in the end signs of a node. */
enum { DSC_SGN_UNSETTLED = 2, DSC_SGN_UNKNOWN = 3 };

/* The `exit` of a sign-variation count (dsc_var01_count): complete, complete
 * by a tail of one sign, or stopped over the bound. */
enum { DSC_EXIT_COMPLETE = 0, DSC_EXIT_TAIL = 1, DSC_EXIT_OVER = 2 };

/* What the positive-root bounds (dsc_bz_root_bound_pos, dsc_fi64_... and
 * dsc_bfi_...) return when they can give none, and the whole-line drivers
 * store in bound_pos or bound_neg then. */
enum { DSC_NO_ROOT_BOUND = -1000000000 };

typedef struct dsc_node {
  bz c;                /* numerator of the left end */
  int k;               /* depth: the cell has width 2^-k */
  int sgn_lo;          /* sign at the left end: -1, 0, 1, or DSC_SGN_UNKNOWN */
  int sgn_hi;          /* sign at the right end, same coding */
  int var_lo;          /* lower bound of the sign-variation count (-1: unknown) */
  int var_hi;          /* upper bound; equal to var_lo when exact (-1: unknown) */
  int newton_level;    /* a Newton jump aims at width 2^-(level-1) */
  int trunc_order;     /* truncation order of the interval engines */
  int trunc_doublings; /* doublings of trunc_order on this path */
  int trunc_off;       /* the interval engines use full frames for this cell */
  int split_count;     /* splits in a row taken on signs alone */
  int mid_done;        /* the sign at the midpoint has been handled */
  int newton_wait;     /* Newton opportunities still to skip */
  int newton_backoff;  /* doubled up to 64 after failures at the lowest level */
  int newton_raises;   /* precision raises after an undecided Newton test */
  int parent_var;      /* exact count of the parent cell (-1: unknown) */
  int streak;          /* generations in a row with the same count >= 2 */
  int prec;            /* working precision of the interval engines */
} dsc_node;

typedef struct dsc_transform {
  int e;           /* scale exponent: P(x) <- P(2^e x) */
  bz t;            /* shift: P(x) <- P(x + t) */
  int scale_first; /* 1: scale then shift; 0: shift then scale */
} dsc_transform;

typedef struct dsc_stack {
  dsc_node *nodes; /* cap initialised records on the default heap */
  int bottom;      /* index of the oldest live node */
  int top;         /* one past the newest live node */
  int cap;
  int high;        /* largest live count top - bottom seen */
} dsc_stack;

typedef struct dsc_result {
  dsc_stack isolated;  /* cells holding exactly one simple root */
  dsc_stack exact;     /* exact dyadic roots c/2^k */
  dsc_stack undecided; /* cells handed over undecided, with their counts */
  /* Counters, summed by dsc_result_accumulate. */
  int nodes_done;
  int counts;
  int fresh_frames;
  int quick_splits;
  int newton_tries;
  int newton_jumps;
  int raises;
  int raise_coeffs;
  int raise_mid;
  int raise_other;
  int raise_newton;
  int shift_bits;
  int fresh_shift_bits;
  int trunc_none;
  int trunc_mismatch;
  int trunc_worn;
  int trunc_outside;
  int trunc_inconclusive;
  int trunc_doubled;
  int trunc_to_full;
  int newton_to_full;
  int trunc_built;
  int deriv_isolated;
  int trunc_skip_order;
  int mid_splits;
  int full_frames;
  int trunc_skip_off;
  int pellet_tests;
  int pellet_none;
  int pellet_one;
  int trunc_counts;
  int trunc_decided;
  int cert_ok;
  int cert_undecided;
  int cert_na;
  /* Timers in seconds, summed. */
  double t_count;
  double t_frame;
  double t_newton;
  double t_mid;
  /* Maxima. */
  int max_prec;
  int max_bits;
  /* Further counters, summed. */
  int fallback_cells;
  int pruned;
  int mid_exact;
  int mid_roots;
  int shifted_frames;
  int scale_sum;
  /* Root bound exponents of the whole-line drivers (-1 unset, DSC_NO_ROOT_BOUND
   * for a half-line without one); not merged. */
  int bound_pos;
  int bound_neg;
  int frames;    /* summed */
  int deepest;   /* maximum */
  int max_stack; /* maximum */
} dsc_result;

typedef struct dsc_options {
  int order;          /* 0: left half first; else right half first */
  int max_roots;      /* stop after this many isolated cells (<= 0: degree) */
  int max_depth;      /* hand cells over undecided at this depth (<= 0: computed) */
  int quick_split;    /* split count-2 cells on signs */
  int newton;         /* Newton-Descartes jumps */
  int exclusion;      /* quick exclusion test (interval engines) */
  int start_prec;     /* starting precision (interval engines) */
  int bits_prec;      /* precision of the cascade's interval pass (0: computed) */
  int pellet;         /* Pellet tests (interval engines) */
  int trunc_mode;     /* truncated frames; 1: seeds start at order 4 */
  int count_method;   /* 0 by sizes, 1 incremental, 2 descending */
  int threads;        /* workers of a run */
  int recompute_up;   /* recompute from the input when moving up */
  int fi64_pass;      /* the cascade starts with the double-interval pass */
  int cert_bits;      /* certified count bits (< 0: 2n; 0: off) */
  int squarefree;     /* the input is squarefree */
  int newton_streak;  /* equal counts before a Newton attempt (<= 0: 3) */
  /* Reserved slots of the 19-int record, read by nothing; the defaults set
   * spare17 to 1 and spare18 to 0. */
  int spare17;
  int spare18;
} dsc_options;

typedef struct dsc_root {
  dyad lo;
  dyad hi;
  int exact; /* 1: lo = hi is the root; 0: open interval (lo, hi) */
} dsc_root;

typedef struct dsc_var01_count {
  int lower;     /* variations among the settled coefficients */
  int upper;     /* upper bound of the true count (d when stopped early) */
  int unsettled; /* coefficients whose sign was left unsettled */
  int exit;      /* DSC_EXIT_COMPLETE, DSC_EXIT_TAIL or DSC_EXIT_OVER */
} dsc_var01_count;

SARN_EXPORT extern int sarn_dsc_live_wanted;
SARN_EXPORT extern dsc_result *sarn_dsc_live_result;

/* Nodes.  dsc_node_set: nothing when dst is src.  The child and descend
 * operations allow child = parent.  dsc_node_set_root registers the node's
 * limbs with the calling thread's collector. */
SARN_EXPORT void dsc_node_init(dsc_node *node);
SARN_EXPORT void dsc_node_clear(dsc_node *node);
SARN_EXPORT void dsc_node_init_root(dsc_node *node);
SARN_EXPORT void dsc_node_set(dsc_node *dst, const dsc_node *src);
SARN_EXPORT void dsc_node_set_root(dsc_node *node);
SARN_EXPORT void dsc_node_child_left(dsc_node *child, const dsc_node *parent, int sgn);
SARN_EXPORT void dsc_node_child_right(dsc_node *child, const dsc_node *parent, int sgn);
SARN_EXPORT void dsc_node_descend(dsc_node *child, const dsc_node *parent, int a, const bz *s);
SARN_EXPORT void dsc_node_left_dyad(dyad *out, const dsc_node *node);
SARN_EXPORT void dsc_node_right_dyad(dyad *out, const dsc_node *node);

/* Transforms.  dsc_node_transform: the change of frame from the cell `from`
 * (null: the root cell) to the cell `to`; P_to(x) is, up to a positive power
 * of two, P_from(x) scaled by 2^e and shifted by t in the order scale_first
 * gives. */
SARN_EXPORT void dsc_transform_init(dsc_transform *tr);
SARN_EXPORT void dsc_transform_clear(dsc_transform *tr);
SARN_EXPORT void dsc_node_transform(dsc_transform *tr, const dsc_node *from, const dsc_node *to);

/* Stacks.  dsc_stack_push returns the live count after the push (a full
 * array doubles, moving its live records to the front); dsc_stack_pop needs
 * a live node; dsc_stack_steal takes the bottom node and returns 1, or
 * returns 0 and leaves out alone when the stack is empty. */
SARN_EXPORT void dsc_stack_init(dsc_stack *stack, int cap);
SARN_EXPORT void dsc_stack_clear(dsc_stack *stack);
SARN_EXPORT void dsc_stack_set_root(dsc_stack *stack);
SARN_EXPORT int dsc_stack_push(dsc_stack *stack, const dsc_node *node);
SARN_EXPORT void dsc_stack_pop(dsc_node *out, dsc_stack *stack);
SARN_EXPORT int dsc_stack_steal(dsc_node *out, dsc_stack *stack);

/* Results.  dsc_result_accumulate merges src, found for the polynomial
 * scaled by 2^e (and reflected x -> -x when negate), into dst, rewriting
 * src's nodes on the way; exact roots at 0 are not merged. */
SARN_EXPORT void dsc_result_init(dsc_result *result);
SARN_EXPORT void dsc_result_clear(dsc_result *result);
SARN_EXPORT void dsc_result_set_root(dsc_result *result);
SARN_EXPORT void dsc_result_accumulate(dsc_result *dst, dsc_result *src, int e, int negate);

/* Options and roots.  dsc_result_roots initialises and fills one record per
 * live isolated cell, then one per live exact root, and returns the count;
 * the caller clears the dyads.  dsc_root_cmp orders by lo, then by hi (a
 * qsort comparator): it allocates nothing, so it never polls for an
 * interrupt and never raises, and may be handed to the C library's qsort
 * with a host interrupt hook installed. */
SARN_EXPORT void dsc_options_default(dsc_options *options);
SARN_EXPORT int dsc_result_roots(dsc_root *out, const dsc_result *result);
SARN_EXPORT int dsc_root_cmp(const void *a, const void *b);

SARN_END_DECLS

#endif
