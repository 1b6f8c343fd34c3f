/* Certifies an approximate solution of a square polynomial system: the
 * Kantorovich test at the start point, then interval Newton from it.
 *
 *     certify FILE.kf X_1 ... X_n [PREC [TARGET]]
 *
 * The file is in kf format (a line of n variable names, the characteristic
 * 0, then n polynomials with integer coefficients separated by commas);
 * X_1 .. X_n are the coordinates of the start point in decimal; PREC is the
 * working precision in bits (default 128), TARGET the correct bits asked of
 * every coordinate (default PREC - 28).  Printed: the Kantorovich verdict
 * with its radius r and product h (a zero lies within r of the point when
 * h <= 1/2), then the Newton outcome (1: a zero proven in the box at the
 * target precision) and the box, one coordinate a line, its ends rounded
 * outwards to 30 significant digits.
 *
 * The system is read with the library's kf reader between
 * vemo_gmp_alloc_push and vemo_gmp_alloc_pop, so that its integers live on
 * the library's heap; the certification entries run inside that level and
 * hand their results back in host memory, which outlives it. */
#include <errno.h>
#include <gmp.h>
#include <mpfr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo.h"
#include "types/polys.h"
#include "types/polys_text.h"

/* A positive count, or -1. */
static long count_arg(const char *s, long max) {
  char *end;
  long v;
  errno = 0;
  v = strtol(s, &end, 10);
  return errno || *end || end == s || v < 2 || v > max ? -1 : v;
}

/* Runs the two tests on the system read, inside the caller's level. */
static int certify(const polys_bz *sys, const polys_names *names, mpfr_srcptr const *point, int prec, int target) {
  const int n = sys->nvars;
  int *nterms = (int *)malloc((size_t)n * sizeof(int));
  mpz_srcptr *coeffs = (mpz_srcptr *)malloc((size_t)(sys->coeffs.dim > 0 ? sys->coeffs.dim : 1) * sizeof(mpz_srcptr));
  vemo_newton_t *kanto, *newton;
  int i, status, ok = 0;
  if (!nterms || !coeffs) {
    fprintf(stderr, "out of memory\n");
    free(nterms);
    free(coeffs);
    return 1;
  }
  for (i = 0; i < n; i++) nterms[i] = sys->offsets.data[i + 1] - sys->offsets.data[i];
  for (i = 0; i < sys->coeffs.dim; i++) coeffs[i] = &sys->coeffs.data[i];
  kanto = vemo_kantorovich(n, nterms, sys->exps.data, coeffs, NULL, point, NULL, prec, 0, &status);
  newton = kanto ? vemo_newton(n, nterms, sys->exps.data, coeffs, NULL, point, NULL, prec, target, 40, 1, 0, &status)
                 : NULL;
  if (!kanto || !newton) {
    fprintf(stderr, "error %d: %s\n", vemo_last_error_code(), vemo_last_error_msg());
  } else {
    mpfr_srcptr r = vemo_newton_const_ptr(kanto, 0, 1), h = vemo_newton_const_ptr(kanto, 1, 1);
    const int certified = vemo_newton_status(kanto) == 1 && mpfr_cmp_d(h, 0.5) <= 0;
    if (vemo_newton_status(kanto) == 1)
      mpfr_printf("kantorovich: %s (r = %.6RUe, h = %.6RUe)\n", certified ? "certified" : "not certified", r, h);
    else
      printf("kantorovich: not certified (no inverse of the Jacobian at the point)\n");
    printf("newton: status %d\n", vemo_newton_status(newton));
    for (i = 0; i < n; i++)
      mpfr_printf("%s in [%.30RDg, %.30RUg]\n", names->names[i], vemo_newton_box_ptr(newton, i, 0),
                  vemo_newton_box_ptr(newton, i, 1));
    ok = 1;
  }
  vemo_newton_free(kanto);
  vemo_newton_free(newton);
  free(nterms);
  free(coeffs);
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  polys_bz sys;
  polys_names names;
  char msg[256];
  int characteristic = -1, n, i, status;
  long prec = 128, target;
  mpfr_t *point;
  mpfr_srcptr *pp;
  if (argc < 3) {
    fprintf(stderr, "usage: %s FILE.kf X_1 ... X_n [PREC [TARGET]]\n", argv[0]);
    return 2;
  }
  vemo_set_verbose(0);
  vemo_gmp_alloc_push();
  if (!polys_bz_read_kf(&sys, &names, &characteristic, argv[1], msg, sizeof msg)) {
    vemo_gmp_alloc_pop();
    fprintf(stderr, "%s: %s\n", argv[1], msg);
    return 1;
  }
  n = sys.nvars;
  status = 0;
  if (sys.npolys != n || characteristic != 0) {
    fprintf(stderr, "%s: not a square system over the integers (%d polynomials in %d variables, characteristic %d)\n",
            argv[1], sys.npolys, n, characteristic);
    status = 1;
  } else if (argc - 2 < n || argc - 2 > n + 2) {
    fprintf(stderr, "usage: %s FILE.kf X_1 ... X_%d [PREC [TARGET]]\n", argv[0], n);
    status = 2;
  } else if (argc - 2 > n && (prec = count_arg(argv[2 + n], 1000000)) < 0) {
    fprintf(stderr, "%s: not a precision from 2 to 1000000: %s\n", argv[0], argv[2 + n]);
    status = 2;
  }
  target = prec > 28 ? prec - 28 : prec;
  if (status == 0 && argc - 2 == n + 2 && (target = count_arg(argv[3 + n], 1000000)) < 0) {
    fprintf(stderr, "%s: not a target from 2 to 1000000: %s\n", argv[0], argv[3 + n]);
    status = 2;
  }
  if (status == 0) {
    /* The point: on the level's heap like the system, cleared before the
     * level ends. */
    point = (mpfr_t *)malloc((size_t)n * sizeof(mpfr_t));
    pp = (mpfr_srcptr *)malloc((size_t)n * sizeof(mpfr_srcptr));
    for (i = 0; i < n && status == 0; i++) {
      mpfr_init2(point[i], (mpfr_prec_t)prec);
      pp[i] = point[i];
      if (mpfr_set_str(point[i], argv[2 + i], 10, MPFR_RNDN) != 0 || !mpfr_number_p(point[i])) {
        fprintf(stderr, "%s: not a number: %s\n", argv[0], argv[2 + i]);
        status = 2;
      }
    }
    if (status == 0) status = certify(&sys, &names, pp, (int)prec, (int)target);
    while (i-- > 0) mpfr_clear(point[i]);
    free(point);
    free(pp);
  }
  polys_bz_clear(&sys);
  polys_names_clear(&names);
  vemo_gmp_alloc_pop();
  return status;
}
