/* The rational univariate representation of a polynomial system modulo a
 * prime: the reduced Groebner basis of the system (vemo_gb_f4c_modp), then
 * the separating-element search of the RUR on it (vemo_rur_modp) by a named
 * plan.
 *
 *     rur_modp FILE.kf PRIME PLAN      (PRIME below 2^30; PLAN: sparse,
 *                                       variables, deterministic, ...)
 *
 * The file is in kf format: a line of variable names, the characteristic 0,
 * then the polynomials separated by commas.  The program prints the
 * dimension of the quotient, the separating form, the eliminant f and the
 * numerator of each variable (x_i = g_i(t) / f'(t) at every root t of f),
 * each as its length and its residues, constant term first.  Written in C
 * against the library's public headers only. */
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

static void print_vec(const char *label, const uint32_t *v, int n) {
  int i;
  printf("%s %d", label, n);
  for (i = 0; i < n; i++) printf(" %u", v[i]);
  printf("\n");
}

/* The basis modulo p in host arrays; 1, or 0 with a message. */
static int basis_of(const system_t *s, uint32_t p, int *np, int **nterms, int **exps, uint32_t **res) {
  int st = 0, total;
  vemo_gb_t *h = vemo_gb_f4c_modp(s->nvars, s->npolys, s->nterms, s->exps, s->p, (int)p, &st);
  if (!h) {
    fprintf(stderr, "%s\n", vemo_last_error_msg());
    return 0;
  }
  *np = vemo_gb_npolys(h);
  total = vemo_gb_nterms_total(h);
  *nterms = (int *)array((size_t)*np, sizeof(int));
  *exps = (int *)array((size_t)total * (size_t)s->nvars, sizeof(int));
  *res = (uint32_t *)array((size_t)total, sizeof(uint32_t));
  st = *nterms && *exps && *res;
  if (st)
    vemo_gb_get(h, *nterms, *exps, *res);
  else
    fprintf(stderr, "out of memory\n");
  vemo_gb_free(h);
  return st;
}

static int run(const system_t *s, uint32_t p, int plan, const char *plan_name) {
  int np = 0, st = 0, i, ok = 1;
  int *nterms = NULL, *exps = NULL, *form = NULL;
  uint32_t *res = NULL, *v = NULL;
  vemo_rur_modp_t *h;
  if (!basis_of(s, p, &np, &nterms, &exps, &res)) ok = 0;
  h = ok ? vemo_rur_modp(s->nvars, np, nterms, exps, res, p, 0, 1, plan, &st) : NULL;
  if (ok && st != 1) {
    fprintf(stderr, "%s\n", vemo_last_error_code() ? vemo_last_error_msg() : "no separating element found");
    ok = 0;
  }
  if (ok) {
    form = (int *)array((size_t)s->nvars, sizeof(int));
    v = (uint32_t *)array((size_t)vemo_rur_veclen(h, 0), sizeof(uint32_t));
    ok = form && v;
    if (!ok) fprintf(stderr, "out of memory\n");
  }
  if (ok) {
    printf("variables:");
    for (i = 0; i < s->nvars; i++) printf(" %s", s->names[i]);
    printf("\nRUR modulo %u (plan %s), quotient of dimension %d\n", p, plan_name, vemo_rur_dim(h));
    vemo_rur_seplin(h, form);
    printf("separating form:");
    for (i = 0; i < s->nvars; i++) printf(" %d", form[i]);
    if (vemo_rur_sepvar(h) > 0) printf(" (the variable %s)", s->names[vemo_rur_sepvar(h) - 1]);
    printf("\n");
    /* f and every numerator have at most deg f + 1 coefficients. */
    for (i = 0; i < vemo_rur_nvecs(h); i++) {
      vemo_rur_getvec(h, i, v);
      print_vec(i == 0 ? "f" : s->names[i - 1], v, vemo_rur_veclen(h, i));
    }
  }
  free(form);
  free(v);
  free(nterms);
  free(exps);
  free(res);
  if (h) vemo_rur_free(h);
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  unsigned long p;
  char *end;
  system_t s;
  int status, plan;
  if (argc != 4) {
    fprintf(stderr, "usage: %s FILE.kf PRIME PLAN\n", argv[0]);
    return 2;
  }
  errno = 0;
  p = strtoul(argv[2], &end, 10);
  if (errno || *end || p > UINT32_MAX) {
    fprintf(stderr, "%s: not a prime: %s\n", argv[0], argv[2]);
    return 2;
  }
  plan = vemo_sep_strategy(argv[3]);
  if (plan < 0) {
    fprintf(stderr, "%s: no plan named %s\n", argv[0], argv[3]);
    return 2;
  }
  vemo_set_verbose(0);
  if (!read_system(&s, argv[1])) return 1;
  status = run(&s, (uint32_t)p, plan, argv[3]);
  system_clear(&s);
  return status;
}
