/* The rational univariate representation over the rationals of a
 * zero-dimensional system, computed from images of its reduced Groebner basis
 * modulo many 32-bit primes: the multi-modular driver, its settings and
 * statistics, and the per-prime engine object a host can drive itself.
 *
 * The driver knows the support of the basis (the shape: a polys_zp32 whose
 * exponent rows and term offsets are read, never its coefficients) and asks a
 * caller's image callback for the C = total-terms coefficients at each prime.
 * A witness prime (the prime below 2^bits) fixes the degree of the eliminant
 * and confirms every reconstructed coefficient; the other primes run in turns
 * of workers x image batch jobs on the pool, their RURs modulo p are lifted
 * by Chinese remaindering and rational reconstruction on a geometric
 * schedule, and the result is tested against the system modulo a check prime.
 *
 * An image callback is called from several pool workers at once (with
 * distinct primes) when images are computed in the workers, and from the
 * calling thread otherwise; its GMP allocations go to the C library.
 *
 * Settings are process-wide and unsynchronised (set them before a run); the
 * environment variables RUR_QQ_ENGINE ("auto"), RUR_QQ_CHOICE ("seq"),
 * RUR_QQ_MULT ("all"), RUR_QQ_PREFETCH ("off" or "0") and RUR_QQ_WORKERS
 * ("fixed") are read once, at a setting's first use, unless its setter ran
 * first.  The images-in-workers switch and the last-choice and last-times
 * records belong to the calling thread. */
#ifndef SARN_RUR_DRV_H
#define SARN_RUR_DRV_H

#include <stdint.h>

#include "quotient/quotient.h"
#include "runtime/sarn_export.h"
#include "rur/rur_qq.h"
#include "types/polys.h"

SARN_BEGIN_DECLS

/* An image callback: for each of the k primes, C residues into row j of
 * values (rows of C words, in the shape's term order) and status[j] nonzero
 * when the image exists at that prime (0: refused); returns the number of
 * accepted primes. */
typedef int (*qq_image_fn)(void *context, const uint32_t *primes, int k, uint32_t *values, int *status);

/* What the driver returns besides the codes of raises (named here for callers). */
enum rur_qq_status {
  RUR_QQ_SOLVED = 1,        /* one component in out */
  RUR_QQ_NOT_SEPARATING = 0 /* the separating element gives no parameterization at the witness prime */
};

/* The engine choice of the calling thread's last run: candidate count (0: no
 * probing), chosen engine (-1: none), engine ids, times and primes of the
 * candidates. */
typedef struct rur_qq_choice_info {
  int count;
  int chosen;
  int engine[3];
  double time[3];
  int prime[3];
} rur_qq_choice_info;

/* The figures of the calling thread's last successful run (seconds, counts). */
typedef struct rur_qq_times {
  double t_callback;       /* image callback on the calling thread */
  double t_engine;         /* RURs modulo p (with the images when computed in the workers) */
  double t_crt;            /* Chinese remaindering */
  double t_ratrec;         /* rational reconstruction */
  double t_total;          /* the whole run */
  double t_prefetch;       /* callback time spent in worker 0 */
  double t_images_workers; /* image time inside the workers */
  double t_image_share;    /* the images' share of the turns, apportioned from the jobs */
  double t_mult;           /* multiplicity work */
  double t_check;          /* the check prime */
  int mult_from_witness;   /* multiplicity factors lifted from the witness */
  int images_in_workers;   /* images computed in the workers */
  double t_witness;        /* the witness job */
  int nprimes;             /* primes used by the lift */
  int ndrawn;              /* primes drawn */
  int dim;                 /* quotient dimension D (0: no quotient) */
  int deg_f;               /* degree of the eliminant at the witness */
  int workers_requested;   /* requested workers */
  int workers_best;        /* best worker count */
  int workers_cap;         /* memory cap of the workers */
  double bytes_per_prime;  /* heap growth of one prime */
  int trials;              /* worker-count trials */
} rur_qq_times;

/* rur_qq_zp32_solve_ex with mode 0. */
SARN_EXPORT int rur_qq_zp32_solve(rur_qq *out, const polys_zp32 *shape, qq_image_fn fn, void *context,
                                  const polys_zp32 *check_shape, qq_image_fn check_fn, void *check_context, int sep,
                                  int bits, int max_primes, int workers);
/* The RUR over Q of the basis whose support is shape and whose images fn gives: 1 with one component in out, 0 when
 * the witness prime gives no parameterization, -3 for bits outside 8..30, the quotient's -1 or -2, or a raise's code
 * (message left as the thread's last error); mode 0 the general engine, mode 1 the subresultant engine for two
 * polynomials in two variables (sep -1: search a shear).  check_shape null: the check uses shape and fn. */
SARN_EXPORT int rur_qq_zp32_solve_ex(rur_qq *out, const polys_zp32 *shape, qq_image_fn fn, void *context,
                                     const polys_zp32 *check_shape, qq_image_fn check_fn, void *check_context, int sep,
                                     int bits, int max_primes, int workers, int mode);
/* Sets the process-wide switch that drops the variables the basis gives linearly (initially 1); returns it as 0/1. */
SARN_EXPORT int rur_qq_set_eliminate_linear(int flag);

/* The process-wide image batch (primes per callback call, jobs per worker and turn), 4 initially. */
SARN_EXPORT extern int sarn_image_batch;
/* Stores 1..64 into sarn_image_batch, 4 for anything else; returns the stored value. */
SARN_EXPORT int rur_qq_set_image_batch(int batch);
/* The image batch in force on the calling thread (its own override, else sarn_image_batch). */
SARN_EXPORT int rur_qq_image_batch(void);
/* Turns the automatic engine choice on or off (RUR_QQ_ENGINE "auto"; off by default); returns it as 0/1. */
SARN_EXPORT int rur_qq_set_engine_choice(int flag);
/* Whether the automatic engine choice is on. */
SARN_EXPORT int rur_qq_engine_choice(void);
/* Turns the parallel probing of engines on or off (RUR_QQ_CHOICE "seq" turns it off); returns it as 0/1. */
SARN_EXPORT int rur_qq_set_choice_parallel(int flag);
/* Whether engines are probed in parallel. */
SARN_EXPORT int rur_qq_choice_parallel(void);
/* Turns the lift of the multiplicity factors from the witness on or off (RUR_QQ_MULT "all" turns it off). */
SARN_EXPORT int rur_qq_set_mult_from_witness(int flag);
/* Whether the multiplicity factors are lifted from the witness. */
SARN_EXPORT int rur_qq_mult_from_witness(void);
/* Turns the prefetch of images by worker 0 on or off (RUR_QQ_PREFETCH "off" or "0" turns it off). */
SARN_EXPORT int rur_qq_set_prefetch_images(int flag);
/* Whether images are prefetched. */
SARN_EXPORT int rur_qq_prefetch_images(void);
/* 1 fixes the worker count (lowered only by the memory cap), anything else adapts it (RUR_QQ_WORKERS "fixed"). */
SARN_EXPORT int rur_qq_set_workers_policy(int policy);
/* Computes the images in the workers (flag 1) or on the calling thread (0), for the calling thread's runs. */
SARN_EXPORT int rur_qq_set_images_in_workers(int flag);
/* Whether the calling thread's runs compute the images in the workers. */
SARN_EXPORT int rur_qq_images_in_workers(void);
/* Forwards to mm_set_lift_thresholds: bits of reconstruction and entries per thread of remaindering. */
SARN_EXPORT int rur_qq_set_lift_thresholds(int ratrec_bits, int crt_per_thread);
/* Copies the calling thread's last engine choice; null does nothing. */
SARN_EXPORT void rur_qq_last_choice(rur_qq_choice_info *out);
/* Copies the calling thread's last run figures; null does nothing. */
SARN_EXPORT void rur_qq_last_times(rur_qq_times *out);

/* The RUR modulo a prime of a fixed basis support, prepared once (linear split and quotient) and applied at any
 * prime to basis coefficients.  Its lists live on the heap of the thread that prepared it, which must also be the
 * thread that applies and clears it. */
typedef struct rur_eng_zp32 {
  linsplit split;         /* the linear split */
  int has_split;          /* 1 when the split is used */
  polys_zp32 projected;   /* the support on the kept polynomials and variables */
  int has_projected;      /* 1 when built */
  quotient q;             /* the quotient of the support worked on */
  int has_quotient;       /* 1 when built */
  polys_zp32 support;     /* the caller's rows and offsets, no coefficients */
  const polys_zp32 *work; /* the support worked on (projected or copied) */
  int sep;                /* separating variable in the full support */
  int sep_work;           /* separating variable in the support worked on */
  int nvars;              /* variables of the full support */
  int C;                  /* coefficients of one basis image */
  int stride;             /* D + 1 */
} rur_eng_zp32;

/* Prepares the engine for a support (sep < 0: the last variable; linear_split: drop linear variables): 1, the
 * quotient's -1 or -2, or a caught raise's code; on failure the engine is cleared and zeroed. */
SARN_EXPORT int rur_eng_zp32_init(rur_eng_zp32 *eng, const polys_zp32 *support, int sep, int linear_split);
/* The quotient dimension D, 0 when no quotient was built. */
SARN_EXPORT int rur_eng_zp32_dim(const rur_eng_zp32 *eng);
/* The number of output vectors: f and one numerator per non-separating variable (nvars). */
SARN_EXPORT int rur_eng_zp32_nvecs(const rur_eng_zp32 *eng);
/* The length D + 1 of each output slot. */
SARN_EXPORT int rur_eng_zp32_stride(const rur_eng_zp32 *eng);
/* The RUR at prime p of the basis with coefficients coeffs (C residues): values (nvecs x stride words) and lengths
 * (nvecs ints); 1 when every vector came out, 0 when the RUR failed or fell short, or a caught raise's code.
 * want_degree < 0: any degree of the eliminant, and every stratum is tested. */
SARN_EXPORT int rur_eng_zp32_apply(const rur_eng_zp32 *eng, uint32_t p, const uint32_t *coeffs, int want_degree,
                                   uint32_t *values, int *lengths);
/* Frees everything the engine holds and zeroes it. */
SARN_EXPORT void rur_eng_zp32_clear(rur_eng_zp32 *eng);

SARN_END_DECLS

#endif
