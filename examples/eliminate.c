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
#include "host_system.h"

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
  if (!read_system(&s, argv[1], "", "a system over the integers (characteristic 0) is expected")) return 1;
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
