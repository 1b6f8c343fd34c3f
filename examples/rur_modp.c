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
#include "host_system.h"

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
  if (!read_system(&s, argv[1], "f4: ", "the characteristic is not 0")) return 1;
  status = run(&s, (uint32_t)p, plan, argv[3]);
  system_clear(&s);
  return status;
}
