// The parallel block remaindering of the multi-modular lift: the slice job
// and the clean-up of the product tree.  Internal to the library.
#ifndef SARN_CRT_IMPL_H
#define SARN_CRT_IMPL_H

#include <stdint.h>

#include "rur/crt.h"

SARN_BEGIN_DECLS

/* One parallel run of bz_crt_block over E values in n slices. */
typedef struct crt_slice_job {
  bz **x;                      /* the E values */
  const uint64_t *const *rows; /* k image rows, one residue per value */
  const uint64_t *primes;      /* the k primes */
  const bz *M;                 /* the modulus, read only */
  int E;                       /* number of values */
  int k;                       /* number of primes */
  int n;                       /* number of slices */
  int code;                    /* 0, or the code of a failed slice */
} crt_slice_job;

/* Slice i of n: values floor(E i / n) .. floor(E (i + 1) / n) - 1 combined
 * against a private copy of M, GMP routing suspended for the whole slice (a
 * value that grows keeps malloc'd limbs), under an error frame of its own;
 * a raise stores its code (negative, else -5) in the job. */
void crt_slice(int i, void *job);
/* Clean-up of the product tree of a block: frees FLINT's tree, its
 * temporaries and the work arrays. */
void crt_tree_cleanup(void *data);

SARN_END_DECLS

#endif
