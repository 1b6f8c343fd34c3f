/* The example programs' reader of a kf file into the arrays the host
 * interface takes, the integers and variable names in host memory.  Part of
 * the examples, written against the library's public headers only. */
#ifndef SARN_EXAMPLES_HOST_SYSTEM_H
#define SARN_EXAMPLES_HOST_SYSTEM_H

#include <gmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo.h"
#include "types/polys_text.h"

/* The system as the host interface takes it, the integers in host memory,
 * and the variable names. */
typedef struct input_system {
  int nvars, npolys, total;
  int *nterms;
  int *exps;
  mpz_t *z;
  mpz_srcptr *p;
  char **names;
} system_t;

static void system_clear(system_t *s) {
  int i;
  for (i = 0; s->z && i < s->total; i++) mpz_clear(s->z[i]);
  for (i = 0; s->names && i < s->nvars; i++) free(s->names[i]);
  free(s->nterms);
  free(s->exps);
  free(s->z);
  free(s->p);
  free(s->names);
}

/* A coefficient carried out of the host level as bytes (GMP allocates on the
 * library's heap inside the level, so host integers are made after it). */
typedef struct bytes {
  unsigned char *b;
  size_t n;
  int negative;
} bytes;

static void *array(size_t n, size_t size) { return calloc(n > 0 ? n : 1, size); }

/* Reads the system: 1, or 0 with a message on standard error, each message
 * after `prefix` and the path; `not_integers` says what is wrong with a
 * characteristic other than 0.  The file is read inside a host level (the
 * reader computes on the library's heap). */
static int read_system(system_t *s, const char *path, const char *prefix, const char *not_integers) {
  polys_bz sys;
  polys_names names;
  bytes *coeffs = NULL;
  int characteristic = 0, ok = 0, i, t;
  char msg[256] = "";
  memset(s, 0, sizeof *s);
  vemo_gmp_alloc_push();
  if (!polys_bz_read_kf(&sys, &names, &characteristic, path, msg, sizeof msg)) {
    fprintf(stderr, "%s%s: %s\n", prefix, path, msg);
  } else if (characteristic != 0) {
    fprintf(stderr, "%s%s: %s\n", prefix, path, not_integers);
  } else {
    s->nvars = sys.nvars;
    s->npolys = sys.npolys;
    s->total = sys.offsets.data[sys.npolys];
    s->nterms = (int *)array((size_t)s->npolys, sizeof(int));
    s->exps = (int *)array((size_t)s->total * (size_t)s->nvars, sizeof(int));
    s->names = (char **)array((size_t)s->nvars, sizeof(char *));
    coeffs = (bytes *)array((size_t)s->total, sizeof(bytes));
    ok = s->nterms && s->exps && s->names && coeffs;
    for (i = 0; ok && i < s->npolys; i++) s->nterms[i] = sys.offsets.data[i + 1] - sys.offsets.data[i];
    if (ok) memcpy(s->exps, sys.exps.data, sizeof(int) * (size_t)s->total * (size_t)s->nvars);
    for (i = 0; ok && i < s->nvars; i++) {
      s->names[i] = (char *)malloc(strlen(names.names[i]) + 1);
      ok = s->names[i] != NULL;
      if (ok) strcpy(s->names[i], names.names[i]);
    }
    for (t = 0; ok && t < s->total; t++) {
      mpz_srcptr z = &sys.coeffs.data[t];
      coeffs[t].b = (unsigned char *)malloc(mpz_sizeinbase(z, 256));
      ok = coeffs[t].b != NULL;
      if (ok) mpz_export(coeffs[t].b, &coeffs[t].n, 1, 1, 1, 0, z);
      coeffs[t].negative = mpz_sgn(z) < 0;
    }
    if (!ok) fprintf(stderr, "out of memory\n");
  }
  vemo_gmp_alloc_pop();
  if (ok) {
    s->z = (mpz_t *)array((size_t)s->total, sizeof(mpz_t));
    s->p = (mpz_srcptr *)array((size_t)s->total, sizeof(mpz_srcptr));
    ok = s->z && s->p;
    if (!ok) fprintf(stderr, "out of memory\n");
    for (t = 0; ok && t < s->total; t++) {
      mpz_init(s->z[t]);
      mpz_import(s->z[t], coeffs[t].n, 1, 1, 1, 0, coeffs[t].b);
      if (coeffs[t].negative) mpz_neg(s->z[t], s->z[t]);
      s->p[t] = s->z[t];
    }
    if (!ok) {
      free(s->z);
      s->z = NULL;
    }
  }
  for (t = 0; coeffs && t < s->total; t++) free(coeffs[t].b);
  free(coeffs);
  if (!ok) system_clear(s);
  return ok;
}

#endif
