/* The reduced Groebner basis of a polynomial system modulo a prime, under
 * the degree reverse lexicographic order, printed with the variable names of
 * its file.
 *
 *     gb_modp FILE.kf [PRIME]      (PRIME: an odd prime below 2^31, default 32003)
 *
 * The file is in kf format: a line of variable names, the characteristic 0,
 * then the polynomials separated by commas.  Written in C against the
 * library's public headers only. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/vemo_heap.h"
#include "types/polys.h"

/* One term: the coefficient (left out when it is 1 before a monomial), then
 * the variables with their exponents. */
static void print_term(const gb_f4c_zp32 *sys, uint32_t coeff, const int *exps) {
  int first = 1;
  int v;
  int constant = 1;
  for (v = 0; v < sys->nvars; v++) constant &= exps[v] == 0;
  if (coeff != 1 || constant) {
    printf("%u", coeff);
    first = 0;
  }
  for (v = 0; v < sys->nvars; v++) {
    if (exps[v] == 0) continue;
    printf("%s%s", first ? "" : "*", gb_f4c_zp32_varname(sys, v));
    if (exps[v] > 1) printf("^%d", exps[v]);
    first = 0;
  }
}

static int run(const char *path, uint32_t p) {
  gb_f4c_zp32 sys;
  polys_zp32 basis;
  int i, t, v;
  if (gb_f4c_zp32_init_file(&sys, path, 0, NULL) != 1) {
    fprintf(stderr, "%s\n", sarn_last_error_msg());
    return 1;
  }
  if (gb_f4c_zp32_modp(&basis, &sys, p) != 1) {
    fprintf(stderr, "%s\n", sarn_last_error_msg());
    gb_f4c_zp32_clear(&sys);
    return 1;
  }
  printf("variables:");
  for (v = 0; v < sys.nvars; v++) printf(" %s", gb_f4c_zp32_varname(&sys, v));
  printf("\nreduced Groebner basis modulo %u (degree reverse lexicographic order), %d polynomials:\n", p,
         basis.npolys);
  for (i = 0; i < basis.npolys; i++) {
    printf("g%d =", i + 1);
    for (t = basis.offsets.data[i]; t < basis.offsets.data[i + 1]; t++) {
      printf(t == basis.offsets.data[i] ? " " : " + ");
      print_term(&sys, basis.coeffs.data[t], basis.exps.data + (size_t)t * (size_t)basis.nvars);
    }
    printf("\n");
  }
  polys_zp32_clear(&basis);
  gb_f4c_zp32_clear(&sys);
  return 0;
}

int main(int argc, char **argv) {
  unsigned long p = 32003;
  vemo_heap *heap;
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
  /* The library's computing frame: its heaps, GMP's allocation routed to
   * them, and a heap mark that releases everything at the end. */
  sarn_init_once();
  memory_push();
  heap = sarn_thread_heap(0);
  mark_heap(heap);
  status = run(argv[1], (uint32_t)p);
  restore_heap(heap);
  unmark_heap(heap);
  memory_pop();
  return status;
}
