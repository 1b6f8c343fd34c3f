/* FGLM runs modulo a prime: the symbolic set-up of a reduced DRL basis
 * (quotient/fglm_sym.h) bound to one prime p < 2^30 and one set of basis
 * coefficients, answering questions about multiplication in the quotient of
 * dimension D one variable at a time.  For its current variable t a run
 * computes the minimal polynomial with the vectors of the powers of t; the
 * products by any variable come from operators whose columns are computed on
 * demand, eight per sweep of the reducer rows.
 *
 * A vector of the quotient is D residues indexed by the normal monomials in
 * increasing DRL (index 0 is the monomial 1).
 *
 * Memory: every block of a run comes from the system-block allocator while
 * the calling thread's system-memory depth is at least 1, otherwise from its
 * default paged heap; create, use and free a run under the same condition.
 * A run installs no error frame; it belongs to one thread at a time.
 *
 * Each entry exists in three processor builds (generic, _avx2, _avx512) that
 * compute the same results; the generic entry forwards to the build the
 * unit's cached level selects (SARN_SIMD read at the unit's first call).  A
 * suffixed entry may only be called on a processor that has its features.
 * The variables F4C_FGLM_MODE, F4C_FGLM_AHEAD, F4C_FGLM_LANES and
 * F4C_FGLM_CHI_LANES are read at every new run; F4C_FGLM_MEM_MB (a positive
 * number of MiB, else 4096) at every bivariate pass.
 *
 * For its current variable t a run also gives the reduced lexicographic
 * generators of the bivariate ideals I cap k[t, x_w] (the bivariate pass,
 * level by level of x_w-degree, each variable along the powers of t or across
 * by the operator of x_w), keeps the chains of those levels on request, and
 * gives the characteristic polynomial of t: the levels folded into it, the
 * rest filled by the chain echelon (quotient/chiech.h). */
#ifndef SARN_FGLM_H
#define SARN_FGLM_H

#include <stdint.h>
#include <stdio.h>

#include "quotient/chiech.h"
#include "quotient/fglm_sym.h"
#include "runtime/sarn_export.h"
#include "runtime/zp_mod.h"

SARN_BEGIN_DECLS

/* Statuses of the FGLM exports. */
enum fglm_status {
  FGLM_OK = 0,
  FGLM_BAD_VARIABLE = -1 /* a variable out of range (the run is unchanged) */
};

/* Slots of fglm_zp32_run.seconds. */
enum fglm_seconds {
  FGLM_T_OPERATOR = 0,
  FGLM_T_PRODUCTS,
  FGLM_T_ELIMINATION,
  FGLM_T_LEVEL_STARTS,
  FGLM_T_MINPOLY,
  FGLM_T_BIVARIATE,
  FGLM_T_CHARPOLY,
  FGLM_NSECONDS
};

/* Slots of fglm_zp32_run.counters. */
enum fglm_counters {
  FGLM_N_PRODUCTS = 0,
  FGLM_N_LEVEL_STARTS,
  FGLM_N_OPERATOR_COLUMNS,
  FGLM_N_SPARSE_ROWS,
  FGLM_N_ROW_UPDATES,
  FGLM_N_WASTED,
  FGLM_N_FULL_CHECKS,
  FGLM_N_WINDOW_COLUMNS,
  FGLM_N_ACROSS,
  FGLM_N_FOLDED,
  FGLM_N_CHAINS,
  FGLM_N_CHI_ROW_UPDATES,
  FGLM_NCOUNTERS
};

/* The operator of one variable: singleton columns (x_v m_i = m_j) and stored
 * columns (normal forms of border products), computed on demand and kept
 * dense (grouped by four for the lane kernels) or sparse. */
typedef struct fglm_operator {
  uint32_t dim;           /* D */
  int32_t var;            /* the variable */
  uint32_t nsingle;       /* singleton columns */
  uint32_t *single_src;   /* basis index i of each */
  uint32_t *single_dst;   /* its image j */
  uint32_t nstored;       /* stored columns */
  uint32_t *stored;       /* basis index of each, ascending */
  uint8_t *computed;      /* per stored column: 1 once computed */
  int32_t ncomputed;      /* stored columns computed */
  uint64_t bound_total;   /* sum of the a priori bounds of the stored columns */
  uint32_t **dense;       /* dense columns: {basis index, length G, G values} each */
  uint32_t ndense;        /* dense columns */
  uint32_t dense_cap;     /* capacity of dense */
  uint32_t ngrouped;      /* dense columns packed into groups */
  uint32_t ngroups;       /* groups of four */
  uint32_t *group_len;    /* padded length l of each group (a multiple of 16) */
  uint32_t **group_block; /* per group: 4 l entries, the four columns one after another */
  uint32_t *group_cols;   /* four basis indices per group; all ones for an empty slot */
  uint32_t nsparse;       /* sparse columns */
  uint32_t sparse_cap;    /* capacity of the sparse arrays */
  uint32_t *sparse_col;   /* basis index of each */
  uint32_t *sparse_nnz;   /* its number of non-zero entries */
  uint32_t **sparse_pos;  /* positions of its entries, ascending */
  uint32_t **sparse_val;  /* their values */
  uint32_t *kernel_coef;  /* kernel_cap x 128 bytes: the multipliers of each slot of a product */
  uint32_t *kernel_idx;   /* kernel_cap: the slots of a product with a non-zero multiplier */
  uint32_t kernel_cap;    /* capacity of the two scratch arrays */
  uint64_t entries;       /* stored entries (grouped columns at their block size) */
} fglm_operator;

/* Linearly independent vectors v_0, v_1, ... of the quotient, each kept
 * whole and reduced on a window of coordinates that grows only when a check
 * on all coordinates finds one outside it. */
typedef struct fglm_echelon {
  uint32_t dim;         /* D */
  uint32_t width;       /* window positions */
  uint32_t width_cap;   /* allocated length of a window row (a multiple of 16) */
  uint32_t nrows;       /* rows */
  uint32_t rows_cap;    /* capacity of the per-row arrays */
  uint32_t *win_coord;  /* window position -> coordinate */
  uint32_t *coord_win;  /* coordinate -> window position; all ones outside the window */
  uint32_t **rows;      /* row i on the window positions */
  uint32_t **coefs;     /* row i: its i coefficients relative to rows 0 .. i - 1 */
  uint32_t *span_lo;    /* first non-zero coefficient, aligned down to a multiple of 4 */
  uint32_t *span_hi;    /* last non-zero coefficient + 1 (0 when all are zero) */
  uint32_t *scale;      /* inverse of the pivot of row i */
  uint32_t **full;      /* the vector v_i itself, D residues */
  uint32_t shared_rows; /* rows 0 .. shared_rows - 1 came from another echelon */
  uint32_t rows_shared; /* 1 while their window rows still belong to the source */
} fglm_echelon;

/* The chains of one variable kept by a bivariate pass. */
typedef struct fglm_kept_chains {
  uint32_t nchains;   /* levels with at least one vector */
  uint32_t nvec;      /* vectors */
  uint32_t *lengths;  /* nchains + 1: vectors of level c + 1; the last entry 0 */
  uint32_t **vectors; /* nvec vectors of D residues, level 1 first, ascending t-degree */
  int32_t kept;       /* 1 when the entry holds chains */
} fglm_kept_chains;

/* One generator x_w^j t^k + sum c t^a x_w^b of a bivariate ideal: the terms
 * in the order of the echelon rows of the pass (the powers of t, then the
 * chain vectors level by level, ascending t-degree), zero coefficients left
 * out, the leading term last with coefficient 1. */
typedef struct fglm_biv_gen {
  uint32_t nterms;     /* terms, the leading one included */
  uint32_t lead_t;     /* t-degree k of the leading monomial */
  uint32_t lead_w;     /* x_w-degree j of the leading monomial */
  uint32_t *t_degrees; /* nterms: t-degree of each term */
  uint32_t *w_degrees; /* nterms: x_w-degree of each term */
  uint32_t *coeffs;    /* nterms: residues modulo p */
} fglm_biv_gen;

/* The generators of I cap k[t, x_w] in the order found (level ascending). */
typedef struct fglm_zp32_biv {
  uint32_t variable;  /* w */
  uint32_t ngens;     /* generators */
  fglm_biv_gen *gens; /* ngens */
} fglm_zp32_biv;

/* What a run did so far (statistics never reset during a run). */
typedef struct fglm_run_stats {
  uint32_t dim;                /* D */
  uint32_t ncols;              /* columns of the set-up */
  uint64_t sym_bytes;          /* memory estimate of the set-up */
  double t_minpoly;            /* seconds: minimal polynomials */
  double t_bivariate;          /* seconds: bivariate passes */
  double t_charpoly;           /* seconds: characteristic polynomial */
  double t_operator;           /* seconds: computing operator columns */
  double t_products;           /* seconds: products */
  double t_elimination;        /* seconds: eliminations */
  double t_level_starts;       /* seconds: level starts of the along route */
  uint64_t n_products;         /* products, one per vector lane multiplied */
  uint64_t n_level_starts;     /* level starts */
  uint64_t n_operator_columns; /* operator columns computed */
  uint64_t n_sparse_rows;      /* reducer rows applied */
  uint64_t n_row_updates;      /* row updates of eliminations */
  uint64_t n_wasted;           /* vectors computed for nothing */
  uint64_t n_full_checks;      /* full checks of relations */
  uint64_t n_window_columns;   /* window columns added */
  uint64_t n_across;           /* variables run across */
  uint64_t n_folded;           /* levels folded into the characteristic polynomial */
  uint64_t n_chains;           /* chains started by the chain echelon */
  uint64_t n_chi_row_updates;  /* row updates of the chain echelon */
  uint32_t cp_degree;          /* degree of the characteristic polynomial so far, 0 before its start */
  uint32_t mp_degree;          /* degree of the minimal polynomial, 0 without a current variable */
  int32_t op_var;              /* variable of the current operator, -1 without one */
  uint32_t op_singletons;      /* its singleton columns */
  uint32_t op_dense;           /* its dense columns */
  uint32_t op_sparse;          /* its sparse columns */
  uint64_t op_entries;         /* its stored entries */
  uint64_t op_bound;           /* its a priori bound */
  int32_t lanes;               /* lanes of the run */
  int32_t chain_lanes;         /* lanes of the chain echelon */
} fglm_run_stats;

/* Seconds of the four operations. */
typedef struct fglm_op_times {
  double t_operator;
  double t_products;
  double t_elimination;
  double t_level_starts;
} fglm_op_times;

typedef struct fglm_zp32_run {
  const fglm_sym *sym;               /* symbolic set-up, borrowed */
  zp32_mod mod;                      /* the modulus record of p */
  const uint32_t *coeffs;            /* monic basis coefficients in use, in the term order of sym */
  uint32_t *own_coeffs;              /* the monic copy when one was made, else null */
  fglm_operator op;                  /* operator of the current variable */
  int32_t op_built;                  /* 1 while op holds an operator */
  int32_t var;                       /* current variable, -1 when none */
  fglm_echelon ech;                  /* window echelon of the powers of the current variable */
  uint32_t mp_degree;                /* degree of its minimal polynomial */
  uint32_t *mp_coeffs;               /* mp_degree + 1 coefficients, constant first, the last 1 */
  uint64_t *reduce_scratch;          /* ncols x 8 accumulators of the reducer, zero between uses */
  double seconds[FGLM_NSECONDS];     /* by enum fglm_seconds, accumulated over the run's life */
  uint64_t counters[FGLM_NCOUNTERS]; /* by enum fglm_counters, accumulated over the run's life */
  int32_t mode;                      /* route of the bivariate pass: 0 cost model, 1 along, 2 across */
  int32_t no_ahead;                  /* 1 when the look-ahead is off */
  int32_t keep_chains;               /* keep the chains of the bivariate pass */
  fglm_kept_chains *kept;            /* nvars entries, created on first use */
  uint64_t *apply_scratch;           /* D accumulators of fglm_zp32_apply, created on first use */
  int32_t want_charpoly;             /* fold the bivariate levels into the characteristic polynomial */
  int32_t chi_begun;                 /* characteristic polynomial started for var */
  int32_t chi_complete;              /* characteristic polynomial complete for var */
  int32_t chi_failed;                /* a fold failed; never cleared */
  int32_t chain_lanes;               /* 4 or 8: lanes of the chain echelon */
  int32_t lanes;                     /* 4 or 8: lanes of products and eliminations */
  chiech_zp32 *chiech;               /* chain echelon of the characteristic polynomial */
  uint32_t *cp_coeffs;               /* characteristic polynomial so far, room for D + 1 coefficients */
  uint32_t cp_degree;                /* its degree */
} fglm_zp32_run;

/* A run of sym at the prime p (2 <= p < 2^30, else -3 before anything is
 * allocated; a composite p is the caller's fault and may raise -4) with the
 * basis coefficients coeffs (total_terms residues in the term order of sym).
 * When every leading coefficient is 1 the run reads coeffs in place for its
 * whole life (the array must outlive the run and hold residues below p);
 * otherwise it keeps a monic copy.  Null when a leading coefficient is 0
 * modulo p (nothing is left allocated). */
SARN_EXPORT fglm_zp32_run *fglm_zp32_run_new(const fglm_sym *sym, uint32_t p, const uint32_t *coeffs);
/* Frees the run and everything it owns; null is ignored. */
SARN_EXPORT void fglm_zp32_run_free(fglm_zp32_run *run);
/* Makes v the current variable and computes its minimal polynomial: 0, at
 * once when v is already current; -1 (FGLM_BAD_VARIABLE) for v outside
 * 0 .. n - 1, the run unchanged.  A new variable drops everything of the old. */
SARN_EXPORT int32_t fglm_zp32_minpoly(fglm_zp32_run *run, int32_t v);
/* Degree of the current minimal polynomial, 0 without a current variable. */
SARN_EXPORT int32_t fglm_zp32_minpoly_degree(const fglm_zp32_run *run);
/* Its degree + 1 coefficients, constant first, the last 1; null without a
 * current variable. */
SARN_EXPORT const uint32_t *fglm_zp32_minpoly_coeffs(const fglm_zp32_run *run);
/* The vector of t^i (D residues, owned by the run, valid until the current
 * variable changes); null without a current variable or for i >= degree. */
SARN_EXPORT const uint32_t *fglm_zp32_power(const fglm_zp32_run *run, uint32_t i);
/* out = x_v in (D residues each; in and out distinct), after
 * fglm_zp32_minpoly(run, v): v becomes the current variable.  0, or -1 for a
 * bad v. */
SARN_EXPORT int32_t fglm_zp32_apply(fglm_zp32_run *run, int32_t v, const uint32_t *in, uint32_t *out);

/* The bivariate pass: makes t current and writes into bivs[i] the generators
 * of I cap k[t, x_(ws[i])] for the count variables of ws.  0, or -1 for a bad
 * t or a w out of range or equal to t (checked before any work: the run is
 * unchanged, bivs written up to the bad entry), or when a fold into the
 * characteristic polynomial ever failed in this run. */
SARN_EXPORT int32_t fglm_zp32_bivariate(fglm_zp32_run *run, int32_t t, int32_t count, const int32_t *ws,
                                        fglm_zp32_biv *bivs);
/* Frees the generators of biv and zeroes the record. */
SARN_EXPORT void fglm_zp32_biv_clear(fglm_zp32_biv *biv);
/* Later bivariate passes keep (on != 0) or do not keep the chains of their levels. */
SARN_EXPORT void fglm_zp32_keep_chains(fglm_zp32_run *run, int32_t on);
/* The kept chains of w: the number of levels, with *lengths (levels + 1
 * entries, the last 0) and *vectors (the vectors, level 1 first, D residues
 * each) owned by the run; either out pointer may be null.  -1 when w is out
 * of range or its chains are not kept. */
SARN_EXPORT int32_t fglm_zp32_chain(fglm_zp32_run *run, int32_t w, uint32_t **lengths, uint32_t ***vectors);
/* Frees the kept chains of w. */
SARN_EXPORT void fglm_zp32_drop_chain(fglm_zp32_run *run, int32_t w);
/* Later bivariate passes fold (on != 0) their levels into the characteristic polynomial. */
SARN_EXPORT void fglm_zp32_want_charpoly(fglm_zp32_run *run, int32_t on);
/* Makes v current and completes its characteristic polynomial: 0, or -1 for a
 * bad v or chains that do not fill the quotient. */
SARN_EXPORT int32_t fglm_zp32_charpoly(fglm_zp32_run *run, int32_t v);
/* Degree of the characteristic polynomial when complete, else 0. */
SARN_EXPORT int32_t fglm_zp32_charpoly_degree(const fglm_zp32_run *run);
/* Its degree + 1 coefficients (constant first, the last 1) when complete, else null. */
SARN_EXPORT const uint32_t *fglm_zp32_charpoly_coeffs(const fglm_zp32_run *run);
/* Seconds spent on characteristic polynomials. */
SARN_EXPORT double fglm_zp32_charpoly_seconds(const fglm_zp32_run *run);
/* Fills out with the run's statistics; returns 1 when an operator exists, else 0. */
SARN_EXPORT int32_t fglm_zp32_run_stats_fill(const fglm_zp32_run *run, fglm_run_stats *out);
/* Fills out with the seconds of the four operations; returns the level-starts seconds. */
SARN_EXPORT double fglm_zp32_operation_seconds(const fglm_zp32_run *run, fglm_op_times *out);
/* Prints the run's report (three to five lines) to stream. */
SARN_EXPORT void fglm_zp32_run_report(const fglm_zp32_run *run, FILE *stream);

/* The same entries of the AVX2 and AVX-512 builds. */
SARN_EXPORT fglm_zp32_run *fglm_zp32_run_new_avx2(const fglm_sym *sym, uint32_t p, const uint32_t *coeffs);
SARN_EXPORT void fglm_zp32_run_free_avx2(fglm_zp32_run *run);
SARN_EXPORT int32_t fglm_zp32_minpoly_avx2(fglm_zp32_run *run, int32_t v);
SARN_EXPORT int32_t fglm_zp32_minpoly_degree_avx2(const fglm_zp32_run *run);
SARN_EXPORT const uint32_t *fglm_zp32_minpoly_coeffs_avx2(const fglm_zp32_run *run);
SARN_EXPORT const uint32_t *fglm_zp32_power_avx2(const fglm_zp32_run *run, uint32_t i);
SARN_EXPORT int32_t fglm_zp32_apply_avx2(fglm_zp32_run *run, int32_t v, const uint32_t *in, uint32_t *out);
SARN_EXPORT fglm_zp32_run *fglm_zp32_run_new_avx512(const fglm_sym *sym, uint32_t p, const uint32_t *coeffs);
SARN_EXPORT void fglm_zp32_run_free_avx512(fglm_zp32_run *run);
SARN_EXPORT int32_t fglm_zp32_minpoly_avx512(fglm_zp32_run *run, int32_t v);
SARN_EXPORT int32_t fglm_zp32_minpoly_degree_avx512(const fglm_zp32_run *run);
SARN_EXPORT const uint32_t *fglm_zp32_minpoly_coeffs_avx512(const fglm_zp32_run *run);
SARN_EXPORT const uint32_t *fglm_zp32_power_avx512(const fglm_zp32_run *run, uint32_t i);
SARN_EXPORT int32_t fglm_zp32_apply_avx512(fglm_zp32_run *run, int32_t v, const uint32_t *in, uint32_t *out);
SARN_EXPORT int32_t fglm_zp32_bivariate_avx2(fglm_zp32_run *run, int32_t t, int32_t count, const int32_t *ws,
                                             fglm_zp32_biv *bivs);
SARN_EXPORT void fglm_zp32_biv_clear_avx2(fglm_zp32_biv *biv);
SARN_EXPORT void fglm_zp32_keep_chains_avx2(fglm_zp32_run *run, int32_t on);
SARN_EXPORT int32_t fglm_zp32_chain_avx2(fglm_zp32_run *run, int32_t w, uint32_t **lengths, uint32_t ***vectors);
SARN_EXPORT void fglm_zp32_drop_chain_avx2(fglm_zp32_run *run, int32_t w);
SARN_EXPORT void fglm_zp32_want_charpoly_avx2(fglm_zp32_run *run, int32_t on);
SARN_EXPORT int32_t fglm_zp32_charpoly_avx2(fglm_zp32_run *run, int32_t v);
SARN_EXPORT int32_t fglm_zp32_charpoly_degree_avx2(const fglm_zp32_run *run);
SARN_EXPORT const uint32_t *fglm_zp32_charpoly_coeffs_avx2(const fglm_zp32_run *run);
SARN_EXPORT double fglm_zp32_charpoly_seconds_avx2(const fglm_zp32_run *run);
SARN_EXPORT int32_t fglm_zp32_run_stats_fill_avx2(const fglm_zp32_run *run, fglm_run_stats *out);
SARN_EXPORT double fglm_zp32_operation_seconds_avx2(const fglm_zp32_run *run, fglm_op_times *out);
SARN_EXPORT void fglm_zp32_run_report_avx2(const fglm_zp32_run *run, FILE *stream);
SARN_EXPORT int32_t fglm_zp32_bivariate_avx512(fglm_zp32_run *run, int32_t t, int32_t count, const int32_t *ws,
                                               fglm_zp32_biv *bivs);
SARN_EXPORT void fglm_zp32_biv_clear_avx512(fglm_zp32_biv *biv);
SARN_EXPORT void fglm_zp32_keep_chains_avx512(fglm_zp32_run *run, int32_t on);
SARN_EXPORT int32_t fglm_zp32_chain_avx512(fglm_zp32_run *run, int32_t w, uint32_t **lengths, uint32_t ***vectors);
SARN_EXPORT void fglm_zp32_drop_chain_avx512(fglm_zp32_run *run, int32_t w);
SARN_EXPORT void fglm_zp32_want_charpoly_avx512(fglm_zp32_run *run, int32_t on);
SARN_EXPORT int32_t fglm_zp32_charpoly_avx512(fglm_zp32_run *run, int32_t v);
SARN_EXPORT int32_t fglm_zp32_charpoly_degree_avx512(const fglm_zp32_run *run);
SARN_EXPORT const uint32_t *fglm_zp32_charpoly_coeffs_avx512(const fglm_zp32_run *run);
SARN_EXPORT double fglm_zp32_charpoly_seconds_avx512(const fglm_zp32_run *run);
SARN_EXPORT int32_t fglm_zp32_run_stats_fill_avx512(const fglm_zp32_run *run, fglm_run_stats *out);
SARN_EXPORT double fglm_zp32_operation_seconds_avx512(const fglm_zp32_run *run, fglm_op_times *out);
SARN_EXPORT void fglm_zp32_run_report_avx512(const fglm_zp32_run *run, FILE *stream);

SARN_END_DECLS

#endif
