/* The F4 system object: an integer polynomial system with its prepared F4
 * input, a reduced Groebner basis and its trace learnt at one prime and
 * validated at the prime below it, and basis images at further primes by
 * replays of the trace.
 *
 * Life of an object: zeroed (empty) -> built by gb_f4c_zp32_init,
 * gb_f4c_zp32_init_order or gb_f4c_zp32_init_file (system, names and input,
 * no trace) -> learnt by gb_f4c_zp32_learn_at (trace, learn prime, basis
 * image size) -> empty again by gb_f4c_zp32_clear.  The system and the names
 * live on the calling thread's paged heap, the input and the trace are system
 * blocks.  Once learnt, the object is shared read-only by every thread that
 * asks for images; the refused-prime counter is the only field they write
 * (atomically).
 *
 * Learnt support: one polynomial per basis element in the trace's output
 * order, terms decreasing, exponents of x1 ... xn, coefficients at the
 * learning prime.  A basis image at a prime is the flat array of the basis
 * coefficients in the same order (basis image size residues).  A system
 * image is the flat array of the input's merged coefficients, polynomial
 * after polynomial, in the order of gb_f4c_zp32_system_shape.
 *
 * Errors are the codes of runtime/sarn_error.h: -3 SARN_EINPUT, -4
 * SARN_EPRIME, -5 SARN_EINTERNAL, -7 SARN_EINTR.  Constructors return -3 (and
 * zero the object); those with a reason leave "f4: <what>: <reason>" as the
 * thread's last error (what is "system" or the file name), bare argument
 * errors leave it alone.  Replays never raise but for an interrupt (-7): an
 * error inside one becomes status F4_STATUS_ERROR (5).  Replay statuses are
 * the f4_status values of groebner/f4_la.h. */
#ifndef SARN_GB_F4C_H
#define SARN_GB_F4C_H

#include <stddef.h>
#include <stdint.h>

#include "groebner/f4_input.h"
#include "groebner/f4_la.h"
#include "groebner/f4_learn.h"
#include "groebner/f4_mon.h"
#include "groebner/f4_trace.h"
#include "runtime/sarn_export.h"
#include "types/polys.h"
#include "types/scalar.h"

SARN_BEGIN_DECLS

/* The per-prime status the two image callbacks write. */
typedef enum gb_f4c_image_status {
  GB_F4C_IMAGE_REFUSED = 0,  /* no image at this prime; its row is untouched */
  GB_F4C_IMAGE_WRITTEN = 1   /* the row holds the image at this prime */
} gb_f4c_image_status;

/* The field order is part of the interface. */
typedef struct gb_f4c_zp32 {
  int nvars;                /* number of variables */
  int block;                /* first block of the two-block order; 0: DRL */
  polys_bz system;          /* the integer system, owned */
  polys_names names;        /* one name per variable, owned */
  f4_input *input;          /* the prepared system, owned; null: unusable */
  f4_trace *trace;          /* the learnt trace, owned; null until learnt */
  int basis_image_size;     /* residues of one basis image */
  int system_image_size;    /* residues of one system image */
  uint32_t learn_prime;     /* the prime the trace was learnt at */
  int refused_primes;       /* primes refused by gb_f4c_zp32_image (atomic) */
} gb_f4c_zp32;

/* ---- construction and release ---- */

/* The system of m polynomials in n variables x1 ... xn: terms[i] terms for
 * polynomial i, exps n per term, coeffs one GMP integer per term (copied).
 * 1, or -3: without message for n <= 0, m <= 0 or a null array; "f4:
 * system: negative number of terms"; "f4: system: <reason>" when the input
 * is refused (negative exponent, degree too large). */
SARN_EXPORT int gb_f4c_zp32_init(gb_f4c_zp32 *obj, int n, int m, const int *terms, const int *exps,
                                 const bz *const *coeffs);
/* A copy of the system under the two-block order on its first `block`
 * variables (DRL unless 0 < block < n).  1, or -3. */
SARN_EXPORT int gb_f4c_zp32_init_order(gb_f4c_zp32 *obj, const polys_bz *sys, int block);
/* The system of a kf file (characteristic 0) under DRL.  With a name array
 * (k names), the variables are those names, in that order: each a distinct
 * name of the file, all of them.  1, or -3 with "f4: <file>: <reason>":
 * the reader's "line %d: ...", "the characteristic is not 0", "the
 * variables given are not those of the file". */
SARN_EXPORT int gb_f4c_zp32_init_file(gb_f4c_zp32 *obj, const char *path, int k, const char *const *names);
/* Releases everything the object owns and zeroes it. */
SARN_EXPORT void gb_f4c_zp32_clear(gb_f4c_zp32 *obj);

/* ---- learning ---- */

/* Learns the reduced basis and its trace at the prime p (3 <= p < 2^31),
 * validated at the prime below (for p < 2^24 at the two primes below): each
 * matrix of the learning run is reduced there too, the rows that vanish at p
 * included (through random combinations of them), and must give new basis
 * elements of the same number, leads and supports; a learning that is not
 * followed there (an unlucky p) is learnt again at the prime below p, up to
 * four attempts.  Writes the
 * learnt support to out (on the paged heap).  1; -3 without input or for p
 * not such a prime; the code of a failed learning run (its message is the
 * last error); -4 "f4: learn: no trace could be validated; are the primes
 * too small for this system?".  Raises -5 "f4: support of the learnt
 * basis" when basis and trace disagree.  A failure leaves no trace. */
SARN_EXPORT int gb_f4c_zp32_learn_at(gb_f4c_zp32 *obj, polys_zp32 *out, uint32_t p);
/* gb_f4c_zp32_learn_at at the largest prime below 2^bits; -3 without input
 * or for bits outside 8 ... 30. */
SARN_EXPORT int gb_f4c_zp32_learn(gb_f4c_zp32 *obj, polys_zp32 *out, int bits);
/* The reduced basis modulo the prime p, without a trace, into out (monic,
 * terms decreasing).  1; -3 without input; -4 "f4: groebner: not an odd
 * prime below 2^31"; the code of a failed run.  Sets the thread's 32-bit
 * modulus to p when p < 2^30.  The object is not changed. */
SARN_EXPORT int gb_f4c_zp32_modp(polys_zp32 *out, const gb_f4c_zp32 *obj, uint32_t p);

/* ---- replays and images ---- */

/* Replays the trace on the input (which may carry residues) at p into out
 * (or only validates p when out is null), under a heap mark and an error
 * frame of its own.  F4_STATUS_NONE (0) success, 1 to 4 the refusal
 * statuses of f4_apply_flat_zp32, F4_STATUS_ERROR (5) when an error was
 * raised inside (it stays the thread's last error).  An interrupt is raised
 * again as -7. */
SARN_EXPORT int gb_f4c_zp32_apply_trace(const f4_trace *trace, const f4_input *in, uint32_t p, uint32_t *out,
                                        const f4_options *options);
/* The object's trace replayed at p: F4_STATUS_INPUT (4) without trace or
 * when p is not a prime with 3 <= p < 2^31, else gb_f4c_zp32_apply_trace. */
SARN_EXPORT int gb_f4c_zp32_apply(const gb_f4c_zp32 *obj, uint32_t p, uint32_t *out);
/* Image callback (context: the object): the basis image at each of the k
 * primes into row i of values (basis image size residues per row), status
 * GB_F4C_IMAGE_WRITTEN (1) when accepted, GB_F4C_IMAGE_REFUSED (0) when
 * refused (the refusal counted).  Returns the number accepted; k <= 0
 * returns 0 and touches nothing. */
SARN_EXPORT int gb_f4c_zp32_image(void *obj, const uint32_t *primes, int k, uint32_t *values, int *status);
/* Image callback (context: the object): the system image at each of the k
 * primes into row i of values (system image size residues per row), status
 * GB_F4C_IMAGE_WRITTEN; a prime that is not odd with 3 <= p < 2^31 gets
 * GB_F4C_IMAGE_REFUSED and its row is untouched.  Returns the number of rows
 * written; k <= 0 returns k. */
SARN_EXPORT int gb_f4c_zp32_system_image(void *obj, const uint32_t *primes, int k, uint32_t *values,
                                         int *status);
/* The input's support: one polynomial per input polynomial, its merged
 * terms in decreasing order, coefficients 0. */
SARN_EXPORT void gb_f4c_zp32_system_shape(polys_zp32 *out, const gb_f4c_zp32 *obj);

/* ---- accessors ---- */

/* The usual options: all zero, budget 2048 MiB; flag 1: record a trace and
 * keep zero terms; flag 0: random combinations.  Returns !flag. */
SARN_EXPORT int gb_f4c_zp32_options(f4_options *options, int flag);
/* The name of variable index (from 0), or null outside the names. */
SARN_EXPORT const char *gb_f4c_zp32_varname(const gb_f4c_zp32 *obj, int index);
/* The n exponents of x1 ... xn of a packed monomial row. */
SARN_EXPORT void gb_f4c_zp32_put_exps(int *out, const f4_mon *row, int n);
/* Every term of the basis, polynomial after polynomial: its nvars exponents
 * into exps, its residue into coeffs.  Returns the number of polynomials. */
SARN_EXPORT int gb_f4c_zp32_flatten(const f4_gb *gb, int *exps, uint32_t *coeffs);
/* The statistics of the calling thread's last learning run made through a
 * system object. */
SARN_EXPORT void gb_f4c_zp32_last_stats(f4_stats *out);
/* Seconds of the calling thread's last gb_f4c_zp32_learn_at (0 from its
 * start until it succeeds). */
SARN_EXPORT double gb_f4c_zp32_learn_seconds(void);
/* Seconds of the learning and of the separating-form search of the calling
 * thread's last solve from a whole system. */
SARN_EXPORT void gb_f4c_zp32_system_times(double *learn, double *search);

SARN_END_DECLS

#endif
