/* The multi-modular lift: residue images of a fixed list of vectors of
 * numbers, computed modulo many word-size primes, turned into rationals (or
 * integers) by Chinese remaindering and rational reconstruction.
 *
 * One prime, the confirming prime, stays out of the remaindering: a
 * reconstructed entry is accepted only when it agrees with its image at that
 * prime.  Entries settle from the top of each vector downward (the open
 * entries of a vector are always a prefix) and, once settled, take no part
 * in later remaindering.  Each pass tries four pairs of bounds in turn:
 *   1. multiplier L, N = h^(9/10), D = h^(1/10);
 *   2. multiplier L, D = 101 2^ceil(bits(M) / 1000), N = floor(M / D) / 2;
 *   3. multiplier 1, N = floor(sqrt(h)), D = floor(M / N);
 *   4. the denominator of the entry above, N = h^(99/100), D = h^(1/100);
 * with h = floor(M / 2) and L the least common multiple of the denominators
 * settled so far (a candidate n / d reconstructed from m a gives n / (d m)).
 *
 * The lift's GMP integers are made and changed with GMP routing suspended
 * (malloc'd limbs, readable from pool threads); its vectors' arrays live on
 * the heap of the thread that initialised it (mm_lift_set_root keeps them
 * across that heap's collections).  Every function runs on the thread that
 * owns the lift; the parallel parts start pool runs of their own.
 *
 * Failures: -6 "out of memory" (init), -6 "out of memory (%zu bytes for the
 * images awaiting the lift)" (queue), -4 "prime %llu already in the modulus"
 * for a prime combined twice, the slice's code with "a slice of the CRT
 * failed"; interrupts are polled between vectors and between waves. */
#ifndef SARN_MM_LIFT_H
#define SARN_MM_LIFT_H

#include <stdint.h>

#include "poly/bup.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Number of work integers of a lift. */
#define MM_LIFT_WORK 14

/* A lift in progress. */
typedef struct mm_lift {
  int nvecs;                 /* number of vectors */
  vec_intgr lengths;         /* length of each vector */
  vec_intgr open;            /* entries 0 .. open - 1 of a vector are open */
  bup_bz acc;                /* per entry its remainder in [0, M) */
  bup_bz nums;               /* per settled entry its numerator */
  bup_bz dens;               /* per entry its denominator (1 until settled) */
  bz M;                      /* product of the primes combined */
  bz L;                      /* lcm of the denominators settled so far */
  uint64_t pc;               /* the confirming prime */
  const bup_zp64 *conf;      /* images at the confirming prime (borrowed) */
  int nprimes;               /* number of primes combined */
  bz work[MM_LIFT_WORK];     /* temporaries, bounds, floor(M / 2), the last n / d, 1 */
  int host_mem;              /* 1: the integers have malloc'd limbs */
  int integer_mode;          /* 1: symmetric integer residues */
  int strict;                /* integer mode: settle only at the bit bound */
  int *bits;                 /* integer mode: bit bound per entry, or null */
  int *bits_off;             /* offset of each vector in bits */
  int total;                 /* sum of the lengths */
  int qcount, qcap;          /* images waiting for the next flush, capacity */
  int *offsets;              /* offset of each vector inside an image row */
  uint32_t *qrows;           /* qcap x total residues, one row per queued prime */
  uint64_t *qprimes;         /* prime of each queued row */
  int *qtags;                /* caller's tag of each queued row */
} mm_lift;

/* Lengths from the first n vectors of the confirming images conf (borrowed:
 * it must outlive the lift), remainders 0, denominators 1, M = L = 1, no
 * prime, rational mode, empty queue. */
SARN_EXPORT void mm_lift_init(mm_lift *lift, const bup_zp64 *conf, int n, uint64_t pc);
/* Frees everything and zeroes the counters and pointers. */
SARN_EXPORT void mm_lift_clear(mm_lift *lift);
/* Integer mode: entries are symmetric residues; with bounds (one bit bound
 * per entry, in vector order, copied) an entry settles once M has that many
 * bits; strict: never before (without bounds: never). */
SARN_EXPORT void mm_lift_set_integer(mm_lift *lift, const int *bounds, int strict);
/* Registers the lift's vectors with the calling thread's heap collector. */
SARN_EXPORT void mm_lift_set_root(mm_lift *lift);
/* 1 when more than half of all entries are still open; 0 without vectors. */
SARN_EXPORT int mm_lift_mostly_open(const mm_lift *lift);
/* The smallest multiple of batch not below max(floor(n / 10), batch). */
SARN_EXPORT int mm_next_block(int n, int batch);
/* Sets the process-wide bits of M from which reconstruction runs in
 * parallel (default 4000) and open entries per thread from which the
 * remaindering does (default 64); a negative value restores the default.
 * Returns 0. */
SARN_EXPORT int mm_set_lift_thresholds(int ratrec_bits, int crt_per_thread);
/* Appends a row for prime p to the queue and returns its total 32-bit slots
 * for the caller to fill (vector i at offsets[i]). */
SARN_EXPORT uint32_t *mm_lift_queue(mm_lift *lift, uint64_t p, int tag);
/* Combines the oldest min(k, queued) rows into the open entries, multiplies
 * M by their primes and drops them from the queue (the rest keep their
 * order); k <= 0 or an empty queue does nothing.  workers > 1 may split the
 * remaindering over the pool. */
SARN_EXPORT void mm_lift_flush(mm_lift *lift, int k, int workers);
/* The same for k primes given directly: row j starts at images + j stride
 * (in residues), vector i of a row at voffs[i]; wide: 64-bit residues, else
 * 32-bit. */
SARN_EXPORT void mm_lift_add_block(mm_lift *lift, const uint64_t *primes, int k, const void *images, int wide,
                                   long stride, const int *voffs, int workers);
/* One reconstruction pass over the open entries; 1 when none is left open,
 * else 0 (also 0 when M < 2, touching nothing). */
SARN_EXPORT int mm_lift_try(mm_lift *lift, int workers);
/* The settled vector i as P / q: q the lcm of its denominators, P_j =
 * (q / den_j) num_j, normalised; a vector of length 0 gives 0 and q = 1. */
SARN_EXPORT void lift_vector(dup_bz *P, bz *q, const mm_lift *lift, int i);

SARN_END_DECLS

#endif
