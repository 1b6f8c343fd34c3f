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
#include "host_system.h"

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
  if (!read_system(&s, argv[1], "f4: ", "the characteristic is not 0")) return 1;
  status = run(&s, (uint32_t)p);
  system_clear(&s);
  return status;
}
