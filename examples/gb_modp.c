/* The reduced Groebner basis of a polynomial system modulo a prime, under
 * the degree reverse lexicographic order, printed with the variable names of
 * its file.
 *
 *     gb_modp FILE.kf [PRIME]      (PRIME: an odd prime below 2^31, default 32003)
 *
 * The file is in kf format: a line of variable names, the characteristic 0,
 * then the polynomials separated by commas.  The basis comes from the host
 * interface (vemo_gb_f4c_modp) on the system flattened into host arrays.
 * Written in C against the library's public headers only. */
#include <errno.h>
#include <gmp.h>
#include <stdint.h>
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
    fprintf(stderr, "f4: %s: %s\n", path, msg);
  } else if (characteristic != 0) {
    fprintf(stderr, "f4: %s: the characteristic is not 0\n", path);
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

/* One term: the coefficient (left out when it is 1 before a monomial), then
 * the variables with their exponents. */
static void print_term(const system_t *s, uint32_t coeff, const int *exps) {
  int first = 1;
  int v;
  int constant = 1;
  for (v = 0; v < s->nvars; v++) constant &= exps[v] == 0;
  if (coeff != 1 || constant) {
    printf("%u", coeff);
    first = 0;
  }
  for (v = 0; v < s->nvars; v++) {
    if (exps[v] == 0) continue;
    printf("%s%s", first ? "" : "*", s->names[v]);
    if (exps[v] > 1) printf("^%d", exps[v]);
    first = 0;
  }
}

static int run(const system_t *s, uint32_t p) {
  int st = 0, i, t, k, v, np, total;
  int *nterms, *exps;
  uint32_t *res;
  vemo_gb_t *h = vemo_gb_f4c_modp(s->nvars, s->npolys, s->nterms, s->exps, s->p, (int)p, &st);
  if (!h) {
    fprintf(stderr, "%s\n", vemo_last_error_msg());
    return 1;
  }
  np = vemo_gb_npolys(h);
  total = vemo_gb_nterms_total(h);
  nterms = (int *)array((size_t)np, sizeof(int));
  exps = (int *)array((size_t)total * (size_t)s->nvars, sizeof(int));
  res = (uint32_t *)array((size_t)total, sizeof(uint32_t));
  if (!nterms || !exps || !res) {
    fprintf(stderr, "out of memory\n");
    st = 0;
  } else {
    vemo_gb_get(h, nterms, exps, res);
    printf("variables:");
    for (v = 0; v < s->nvars; v++) printf(" %s", s->names[v]);
    printf("\nreduced Groebner basis modulo %u (degree reverse lexicographic order), %d polynomials:\n", p, np);
    for (i = 0, t = 0; i < np; i++) {
      printf("g%d =", i + 1);
      for (k = 0; k < nterms[i]; k++, t++) {
        printf(k == 0 ? " " : " + ");
        print_term(s, res[t], exps + (size_t)t * (size_t)s->nvars);
      }
      printf("\n");
    }
  }
  free(nterms);
  free(exps);
  free(res);
  vemo_gb_free(h);
  return st == 1 ? 0 : 1;
}

int main(int argc, char **argv) {
  unsigned long p = 32003;
  system_t s;
  int status;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s FILE.kf [PRIME]\n", argv[0]);
    return 2;
  }
  if (argc == 3) {
    char *end;
    errno = 0;
    p = strtoul(argv[2], &end, 10);
    if (errno || *end || p > UINT32_MAX) {
      fprintf(stderr, "%s: not a prime: %s\n", argv[0], argv[2]);
      return 2;
    }
  }
  if (!read_system(&s, argv[1])) return 1;
  status = run(&s, (uint32_t)p);
  system_clear(&s);
  return status;
}
