/* Elimination over the rationals: generators with integer coefficients of
 * the ideal of a polynomial system intersected with the polynomials in its
 * last variables.
 *
 *     eliminate FILE.kf K
 *
 * The file is in kf format (a line of variable names, the characteristic 0,
 * then the polynomials separated by commas); the first K variables are
 * eliminated.  The program prints the generators, one a line, in the
 * remaining variables.  Written in C against the library's public headers
 * only. */
#include <gmp.h>
#include <limits.h>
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

/* Reads the system: 1, or 0 with a message on standard error.  The file is
 * read inside a host level (the reader computes on the library's heap). */
static int read_system(system_t *s, const char *path) {
  polys_bz sys;
  polys_names names;
  bytes *coeffs = NULL;
  int characteristic = 0, ok = 0, i, t;
  char msg[256] = "";
  memset(s, 0, sizeof *s);
  vemo_gmp_alloc_push();
  if (!polys_bz_read_kf(&sys, &names, &characteristic, path, msg, sizeof msg)) {
    fprintf(stderr, "%s: %s\n", path, msg);
  } else if (characteristic != 0) {
    fprintf(stderr, "%s: a system over the integers (characteristic 0) is expected\n", path);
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

/* Prints the polynomial of n terms (coefficient pointers from term `first`
 * of ideal 0, exponent rows of nv entries) over the names. */
static void print_poly(vemo_dv_t *h, int first, int n, const int *exps, int nv, char **names) {
  int t, v;
  for (t = 0; t < n; t++) {
    mpz_srcptr c = vemo_dv_coeff_ptr(h, 0, first + t);
    const int *row = &exps[(size_t)t * (size_t)nv];
    int constant = 1, star = 0;
    for (v = 0; v < nv; v++) constant &= row[v] == 0;
    if (t > 0)
      printf(mpz_sgn(c) < 0 ? " - " : " + ");
    else if (mpz_sgn(c) < 0)
      printf("-");
    if (constant || mpz_cmpabs_ui(c, 1) != 0) {
      char *s = mpz_get_str(NULL, 10, c);
      printf("%s", s + (mpz_sgn(c) < 0));
      free(s);
      star = 1;
    }
    for (v = 0; v < nv; v++) {
      if (row[v] == 0) continue;
      printf("%s%s", star ? "*" : "", names[v]);
      if (row[v] > 1) printf("^%d", row[v]);
      star = 1;
    }
  }
  printf("\n");
}

int main(int argc, char **argv) {
  system_t s;
  char *end;
  long k;
  int st = 0, rc = 0, j, nv, np, T, first;
  vemo_dv_t *h;
  int *nterms, *exps;
  if (argc != 3) {
    fprintf(stderr, "usage: %s FILE.kf K\n", argv[0]);
    return 2;
  }
  k = strtol(argv[2], &end, 10);
  if (*end || k < 0 || k > INT_MAX) return fprintf(stderr, "bad K: %s\n", argv[2]), 2;
  vemo_set_verbose(0);
  if (!read_system(&s, argv[1])) return 1;
  h = vemo_dv_qq(0, s.nvars, s.npolys, s.nterms, s.exps, s.p, 0, NULL, NULL, (int)k, 0, &st);
  if (!h) {
    fprintf(stderr, "%s\n", vemo_last_error_msg());
    system_clear(&s);
    return 1;
  }
  nv = vemo_dv_nvars(h);
  np = vemo_dv_npolys(h, 0);
  T = vemo_dv_nterms_total(h, 0);
  nterms = (int *)array((size_t)np, sizeof(int));
  exps = (int *)array((size_t)T * (size_t)nv, sizeof(int));
  if (!nterms || !exps) {
    fprintf(stderr, "out of memory\n");
    rc = 1;
  } else {
    vemo_dv_get(h, 0, nterms, exps);
    printf("%d generator%s in", np, np == 1 ? "" : "s");
    for (j = 0; j < nv; j++) printf("%s %s", j ? "," : "", s.names[(int)k + j]);
    printf("\n");
    for (j = 0, first = 0; j < np; first += nterms[j], j++)
      print_poly(h, first, nterms[j], &exps[(size_t)first * (size_t)nv], nv, &s.names[k]);
  }
  free(nterms);
  free(exps);
  vemo_dv_free(h);
  system_clear(&s);
  return rc;
}
