// The FGLM source of the RUR modulo a prime (internal to the library): the
// source record, its callbacks and the cached set-up of a quotient, reachable
// by the tests.
#ifndef SARN_RUR_FGLM_IMPL_H
#define SARN_RUR_FGLM_IMPL_H

#include "quotient/fglm.h"
#include "rur/rur_modp.h"

extern "C" {

// One FGLM candidate's source (zeroed at creation, malloc'd arrays).
typedef struct fglm_src {
  fglm_zp32_run *run;
  double chi_seconds;  // the run's characteristic-polynomial seconds spent when the source's was asked
  int var;             // the separating variable
  int nvars;
  int D;
  int search;               // 1 when a prune bound was given
  fglm_zp32_biv **per_var;  // per variable: its result of a bivariate pass, null until computed
  fglm_zp32_biv *batch[2];  // the bivariate passes made
  int batch_count[2];       // their variables
  int nbatches;             // passes made
  table_zp32 *table;        // for the chains of the characteristic polynomial
  vec_zp32 minpoly;         // the minimal polynomial's low coefficients
  bivlex_zp32 *kept;        // the levels kept for the characteristic polynomial
  int nkept, kept_cap;
} fglm_src;

// Frees the set-up attached to a quotient (null accepted).
void fglm_aux_free(void *aux);
// The quotient's cached set-up, built under a process-wide lock when missing.
const fglm_sym *symbolic_part(quotient *q, const polys_zp32 *basis);
// Set-ups built by symbolic_part in the process.
long rur_fglm_sym_builds(void);
// The callbacks of the source.
void src_bivlex(void *user, bivlex_zp32 *out, int w, const int *vars, int count);
int src_keep_basis(void *user, bivlex_zp32 *biv, int var, int result);
void src_charpoly(void *user, dup_zp32 *chi);
void src_charpoly_krylov(void *user, dup_zp32 *chi);
void src_power(void *user, uint32_t *out, int k);
void src_rows(void *user, bivrows_zp32 *rows, int w);
void src_apply(void *user, const uint32_t *in, uint32_t *out);
// Frees what the source holds (its run last, reported on standard error when
// F4C_FGLM_VERBOSE is set); the record itself stays.
void fglm_src_clear(fglm_src *s);

}  // extern "C"

#endif
