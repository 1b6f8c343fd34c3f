/* The pool job of the curve slices. */
#ifndef SARN_BIVARIATE_TCI_IMPL_H
#define SARN_BIVARIATE_TCI_IMPL_H

#include "bivariate/tci.h"
#include "runtime/sarn_pool_impl.h"

SARN_BEGIN_DECLS

/* A run on the pool: its context and the first failure of a line. */
typedef struct tci_job {
  tci_ctx *ctx;
  sarn_failure fail;
} tci_job;

/* one_abscissa as a pool job (index, thread, a tci_job): the line under an
 * error frame of its own, skipped once a line has failed. */
void one_abscissa_of(int i, int thread, void *job);

SARN_END_DECLS

#endif
