/* The real points of a plane curve P(x, y) = 0 on vertical lines, and one
 * of its arcs tracked with certified boxes.
 *
 *     curve FILE.kf XLO XHI LINES [--track]
 *
 * The file is in kf format with the variables x and y (in this order) and
 * P as its first polynomial.  The program prints, for each of the LINES
 * abscissas XLO + i (XHI - XLO) / LINES, the isolating intervals of the
 * curve's points on that line (to 2^-53).  With --track it then follows the
 * arc through the highest point of the last line towards x = XHI and prints
 * how it ended.  Written in C against the library's public headers only. */
#include <gmp.h>
#include <limits.h>
#include <math.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo.h"
#include "types/polys_text.h"

enum { WIDTH_BITS = 53 };

/* P as the host interface takes it: one (y exponent, x exponent) pair and
 * one coefficient pointer per term, the integers in host memory. */
typedef struct curve {
  int nterms;
  int *exps;
  mpz_t *z;
  mpz_srcptr *p;
} curve;

static void curve_clear(curve *c) {
  int t;
  for (t = 0; t < c->nterms; t++) mpz_clear(c->z[t]);
  free(c->exps);
  free(c->z);
  free(c->p);
}

/* A coefficient carried out of the host level as bytes (GMP allocates on the
 * library's heap inside the level, so host integers are made after it). */
typedef struct bytes {
  unsigned char *b;
  size_t n;
  int negative;
} bytes;

/* Reads P from the file: 1, or 0 with a message on standard error.  The file
 * is read inside a host level (the reader computes on the library's heap). */
static int read_curve(curve *c, const char *path) {
  polys_bz sys;
  polys_names names;
  bytes *coeffs = NULL;
  int characteristic = 0, ok = 0, n = 0, t;
  char msg[256] = "";
  c->exps = NULL;
  c->z = NULL;
  c->p = NULL;
  vemo_gmp_alloc_push();
  if (!polys_bz_read_kf(&sys, &names, &characteristic, path, msg, sizeof msg)) {
    fprintf(stderr, "%s: %s\n", path, msg);
  } else if (sys.nvars != 2 || sys.npolys < 1) {
    fprintf(stderr, "%s: a curve in the two variables x and y is expected\n", path);
  } else {
    n = sys.offsets.data[1] - sys.offsets.data[0];
    c->nterms = n;
    c->exps = (int *)malloc(sizeof(int) * 2 * (size_t)(n > 0 ? n : 1));
    coeffs = (bytes *)calloc((size_t)(n > 0 ? n : 1), sizeof(bytes));
    ok = c->exps && coeffs;
    for (t = 0; ok && t < n; t++) {
      const int *row = &sys.exps.data[2 * (sys.offsets.data[0] + t)];
      mpz_srcptr z = &sys.coeffs.data[sys.offsets.data[0] + t];
      c->exps[2 * t] = row[1];
      c->exps[2 * t + 1] = row[0];
      coeffs[t].b = (unsigned char *)malloc(mpz_sizeinbase(z, 256));
      ok = coeffs[t].b != NULL;
      if (ok) mpz_export(coeffs[t].b, &coeffs[t].n, 1, 1, 1, 0, z);
      coeffs[t].negative = mpz_sgn(z) < 0;
    }
    if (!ok) fprintf(stderr, "out of memory\n");
  }
  vemo_gmp_alloc_pop();
  if (ok) {
    c->z = (mpz_t *)malloc(sizeof(mpz_t) * (size_t)(n > 0 ? n : 1));
    c->p = (mpz_srcptr *)malloc(sizeof(mpz_srcptr) * (size_t)(n > 0 ? n : 1));
    ok = c->z && c->p;
    for (t = 0; ok && t < n; t++) {
      mpz_init(c->z[t]);
      mpz_import(c->z[t], coeffs[t].n, 1, 1, 1, 0, coeffs[t].b);
      if (coeffs[t].negative) mpz_neg(c->z[t], c->z[t]);
      c->p[t] = c->z[t];
    }
  }
  if (!ok) {
    free(c->exps);
    free(c->z);
    free(c->p);
  }
  for (t = 0; coeffs && t < n; t++) free(coeffs[t].b);
  free(coeffs);
  return ok;
}

static void print_slices(vemo_tci_t *h) {
  int i, j;
  const int n = vemo_tci_nb(h, 0);
  for (i = 0; i < n; i++) {
    const int ny = vemo_tci_ny(h, 0, i);
    mpfr_printf("x = %.10Rg: %d point%s\n", vemo_tci_x_ptr(h, 0, i, 0), ny, ny == 1 ? "" : "s");
    for (j = 0; j < ny; j++)
      mpfr_printf("  y in [%.15Re, %.15Re]\n", vemo_tci_y_ptr(h, 0, i, j, 0), vemo_tci_y_ptr(h, 0, i, j, 1));
  }
}

/* Tracks the arc through the highest point of the last line up to x = xhi. */
static int track(const curve *c, vemo_tci_t *slices, double xhi) {
  const int last = vemo_tci_nb(slices, 0) - 1;
  const int top = vemo_tci_ny(slices, 0, last) - 1;
  mpz_t m[13];
  mpz_srcptr mp[13];
  int e[13], ints[3] = {1, 0, 0}, i, st = 0, rc = 0;
  vemo_track_t *h;
  if (top < 0) {
    printf("no point to start an arc from\n");
    return 0;
  }
  for (i = 0; i < 13; i++) {
    mpz_init(m[i]);
    mp[i] = m[i];
    e[i] = 0;
  }
  /* The window: x from the last line to xhi, y in [-2^20, 2^20]. */
  e[0] = mpfr_get_z_2exp(m[0], vemo_tci_x_ptr(slices, 0, last, 0));
  mpz_set_d(m[1], xhi * 1024);
  e[1] = -10;
  mpz_set_si(m[2], -1);
  e[2] = 20;
  mpz_set_si(m[3], 1);
  e[3] = 20;
  /* Step 1/16, tolerance 2^-30. */
  mpz_set_si(m[4], 1);
  e[4] = -4;
  mpz_set_si(m[5], 1);
  e[5] = -30;
  /* The start: the line's abscissa (exact: its interval is a point) and the
   * point's isolating interval; the target abscissa xhi. */
  e[6] = mpfr_get_z_2exp(m[6], vemo_tci_x_ptr(slices, 0, last, 0));
  e[7] = mpfr_get_z_2exp(m[7], vemo_tci_y_ptr(slices, 0, last, top, 0));
  e[8] = mpfr_get_z_2exp(m[8], vemo_tci_y_ptr(slices, 0, last, top, 1));
  mpz_set_d(m[9], xhi * 1024);
  e[9] = -10;
  h = vemo_tci_track(c->nterms, c->exps, c->p, NULL, 0, mp, e, ints, 0, 1, 0, 1, &st);
  if (!h || st != 1) {
    fprintf(stderr, "tracking failed: %s\n", vemo_last_error_msg());
    rc = 1;
  } else {
    const int n = vemo_tci_track_n(h, 0);
    const double *x = vemo_tci_track_x(h, 0), *y = vemo_tci_track_y(h, 0);
    printf("arc from (%.10g, %.10g): %s after %d points, at (%.10g, %.10g)\n", x[0], y[0],
           vemo_tci_track_status(h, 0) == 1 ? "reached its end" : "failed", n, x[n - 1], y[n - 1]);
  }
  vemo_tci_track_free(h);
  for (i = 0; i < 13; i++) mpz_clear(m[i]);
  return rc;
}

int main(int argc, char **argv) {
  curve c;
  char *end;
  double xlo, xhi;
  long lines;
  int st = 0, rc = 0;
  vemo_tci_t *h;
  if (argc != 5 && !(argc == 6 && strcmp(argv[5], "--track") == 0)) {
    fprintf(stderr, "usage: %s FILE.kf XLO XHI LINES [--track]\n", argv[0]);
    return 2;
  }
  xlo = strtod(argv[2], &end);
  if (*end) return fprintf(stderr, "bad XLO: %s\n", argv[2]), 2;
  xhi = strtod(argv[3], &end);
  if (*end) return fprintf(stderr, "bad XHI: %s\n", argv[3]), 2;
  lines = strtol(argv[4], &end, 10);
  if (*end || lines < 1 || lines > INT_MAX) return fprintf(stderr, "bad LINES: %s\n", argv[4]), 2;
  vemo_set_verbose(0);
  if (!read_curve(&c, argv[1])) return 1;
  h = vemo_tci_points(c.nterms, c.exps, c.p, -INFINITY, INFINITY, xlo, xhi, (int)lines, WIDTH_BITS, 1, &st);
  if (!h || st != 1) {
    fprintf(stderr, "%s\n", vemo_last_error_msg());
    rc = 1;
  } else {
    print_slices(h);
    if (argc == 6) rc = track(&c, h, xhi);
  }
  if (h) vemo_tci_free(h);
  curve_clear(&c);
  return rc;
}
