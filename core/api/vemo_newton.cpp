// The host entries of the certification of approximate solutions of square
// polynomial systems: interval Newton from a point or a box, and the
// Kantorovich test, with their handle.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include "api/vemo_impl.h"
#include "realroots/newton.h"
#include "types/pol.h"
#include "types/vec.h"

namespace {

// Newton mode that runs the classic iteration.
enum { NEWTON_MODE_CLASSIC = 2 };
// Number of Kantorovich constants.
enum { KANTO_CONSTANTS = 5 };

struct newton_input {
  int n;
  const int *nterms;
  const int *exps;
  mpz_srcptr const *coeffs;
  mpz_srcptr const *dens;
  mpfr_srcptr const *lower;
  mpfr_srcptr const *upper;
  int prec, target, steps, mode, flags;
  bool kanto; /* vemo_kantorovich: the test only */
};

// The flat input checked before anything is computed; VEMO_OK or the
// refusal recorded with a message.
int check_input(const char *entry, const newton_input *in) {
  if (in->n <= 0) return vemo_refuse(VEMO_BADINPUT, entry, "%d variables", in->n);
  if (in->prec < 2) return vemo_refuse(VEMO_BADINPUT, entry, "precision %d below 2", in->prec);
  if (!in->nterms || !in->lower) return vemo_refuse(VEMO_BADINPUT, entry, "null array");
  int64_t total = 0;
  for (int i = 0; i < in->n; i++) {
    if (in->nterms[i] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of terms");
    total += in->nterms[i];
  }
  if (total > INT_MAX || total * in->n > INT_MAX) return vemo_refuse(VEMO_BADINPUT, entry, "too many terms");
  if (total > 0 && (!in->exps || !in->coeffs)) return vemo_refuse(VEMO_BADINPUT, entry, "null array");
  for (int64_t j = 0; j < total * in->n; j++)
    if (in->exps[j] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative exponent");
  for (int64_t j = 0; j < total; j++) {
    if (!in->coeffs[j]) return vemo_refuse(VEMO_BADINPUT, entry, "null coefficient");
    if (in->dens && in->dens[j] && mpz_sgn(in->dens[j]) == 0)
      return vemo_refuse(VEMO_BADINPUT, entry, "zero denominator");
  }
  for (int i = 0; i < in->n; i++)
    if (!in->lower[i] || (in->upper && !in->upper[i])) return vemo_refuse(VEMO_BADINPUT, entry, "null point");
  return VEMO_OK;
}

// A handle being filled: its first `boxes` box intervals and `consts`
// constants are initialised (host mode).
struct handle_guard {
  vemo_newton_t *h;
  int boxes, consts;
  sarn_cleanup guard;
};

void handle_release(void *data) {
  handle_guard *g = (handle_guard *)data;
  memory_suspend();
  for (int i = 0; i < g->boxes; i++) mpfi_clear(&g->h->box[i]);
  for (int i = 0; i < g->consts; i++) mpfi_clear(&g->h->consts[i]);
  memory_resume();
  free(g->h->box);
  free(g->h);
  g->h = nullptr;
}

// The handle: box and constants copied in host mode at their precisions.
vemo_newton_t *newton_handle(int n, int status, const vec_bfi *box, const vec_bfi *K) {
  handle_guard g;
  g.h = (vemo_newton_t *)vemo_calloc(1, sizeof(vemo_newton_t));
  if (!g.h) vemo_out_of_memory();
  g.boxes = g.consts = 0;
  sarn_cleanup_push(&g.guard, handle_release, &g);
  g.h->nvars = n;
  g.h->status = status;
  g.h->box = (__mpfi_struct *)vemo_calloc((size_t)n, sizeof(__mpfi_struct));
  if (!g.h->box) vemo_out_of_memory();
  memory_suspend();
  for (int i = 0; i < n; i++) {
    mpfi_init2(&g.h->box[i], mpfi_get_prec(&box->data[i]));
    g.boxes = i + 1;
    mpfi_set(&g.h->box[i], &box->data[i]);
  }
  for (int i = 0; i < KANTO_CONSTANTS; i++) {
    mpfi_init2(&g.h->consts[i], mpfi_get_prec(&K->data[i]));
    g.consts = i + 1;
    mpfi_set(&g.h->consts[i], &K->data[i]);
  }
  memory_resume();
  sarn_cleanup_pop(&g.guard);
  return g.h;
}

vemo_newton_t *newton_body(const newton_input *in) {
  const int n = in->n, prec = in->prec;
  mpfr_set_default_prec(prec);
  // The system: term j of polynomial i with its exponent row and the
  // coefficient z_j, or an enclosure of z_j / d_j.
  pol_bfi *F = pols_bfi_init_ptr(n);
  int j = 0;
  for (int i = 0; i < n; i++) {
    pol_bfi_init(&F[i], n, 0, in->nterms[i], prec);
    for (int t = 0; t < in->nterms[i]; t++, j++) {
      mon_bfi *m = &F[i].terms[t];
      mpfi_set_z(&m->co, in->coeffs[j]);
      if (in->dens && in->dens[j]) mpfi_div_z(&m->co, &m->co, in->dens[j]);
      mon_bfi_set_exps(m, &in->exps[(int64_t)j * n]);
    }
  }
  // The start: the box [lower, upper], else the point lower.
  vec_bfi X;
  vec_bfi_init3(&X, n, prec);
  for (int i = 0; i < n; i++) {
    if (in->upper)
      mpfi_interv_fr(&X.data[i], in->lower[i], in->upper[i]);
    else
      mpfi_set_fr(&X.data[i], in->lower[i]);
  }
  vec_bfi K;
  vec_bfi_init3(&K, KANTO_CONSTANTS, prec);
  for (int i = 0; i < KANTO_CONSTANTS; i++) mpfi_set_ui(&K.data[i], 0);
  const int verdict = kanto_test_pol_opts(&K, F, &X, prec, in->flags);
  vec_bfi Y;
  if (in->kanto) {
    vec_bfi_init3(&Y, n, 2);
    for (int i = 0; i < n; i++) mpfi_set_ui(&Y.data[i], 0);
    return newton_handle(n, verdict, &Y, &K);
  }
  vec_bfi_init3(&Y, n, prec);
  int outcome;
  if (in->mode == NEWTON_MODE_CLASSIC) {
    outcome = classic_newton_pol_bfi(F, &X, &Y, in->target, prec, in->steps);
  } else {
    const vec_bfi *start = &X;
    vec_bfi P;
    if (!in->upper) {
      // The point held at its own precision when that is the larger.
      vec_bfi_init3(&P, n, prec);
      for (int i = 0; i < n; i++) {
        const mpfr_prec_t own = mpfr_get_prec(in->lower[i]);
        mpfi_set_prec(&P.data[i], own > prec ? own : prec);
        mpfi_set_fr(&P.data[i], in->lower[i]);
      }
      start = &P;
    }
    outcome = newton_pol_bfi(F, start, &Y, in->target, prec, in->steps, in->mode == 0);
  }
  return newton_handle(n, outcome, &Y, &K);
}

}  // namespace

// The two entries share the frame: the checked input, MPFR's default
// precision put back on every path, status 1 with the handle or the caught
// code with null.
#define NEWTON_ENTRY(entry, in, status)                                     \
  do {                                                                      \
    sarn_init_once();                                                       \
    const mpfr_prec_t saved = mpfr_get_default_prec();                      \
    vemo_newton_t *volatile h = nullptr;                                    \
    volatile int st = check_input(entry, &in);                              \
    if (st == VEMO_OK) {                                                    \
      VEMO_FRAME(h, newton_body(&in), (st = code, (vemo_newton_t *)nullptr)); \
    }                                                                       \
    mpfr_set_default_prec(saved);                                           \
    if (status) *status = st;                                               \
    return h;                                                               \
  } while (0)

extern "C" {

vemo_newton_t *vemo_newton(int n, const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                           mpz_srcptr const *dens, mpfr_srcptr const *lower, mpfr_srcptr const *upper, int prec,
                           int target, int steps, int mode, int flags, int *status) {
  const newton_input in = {n, nterms, exps, coeffs, dens, lower, upper, prec, target, steps, mode, flags, false};
  NEWTON_ENTRY("vemo_newton", in, status);
}

vemo_newton_t *vemo_kantorovich(int n, const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                                mpz_srcptr const *dens, mpfr_srcptr const *lower, mpfr_srcptr const *upper, int prec,
                                int flags, int *status) {
  const newton_input in = {n, nterms, exps, coeffs, dens, lower, upper, prec, 0, 0, 0, flags, true};
  NEWTON_ENTRY("vemo_kantorovich", in, status);
}

int vemo_newton_status(const vemo_newton_t *h) { return h->status; }

int vemo_newton_nvars(const vemo_newton_t *h) { return h->nvars; }

mpfr_ptr vemo_newton_box_ptr(vemo_newton_t *h, int i, int hi) {
  return hi ? &h->box[i].right : &h->box[i].left;
}

mpfr_ptr vemo_newton_const_ptr(vemo_newton_t *h, int i, int hi) {
  return hi ? &h->consts[i].right : &h->consts[i].left;
}

void vemo_newton_free(vemo_newton_t *h) {
  if (!h) return;
  sarn_init_once();
  memory_push();
  memory_suspend();
  if (h->box)
    for (int i = 0; i < h->nvars; i++) mpfi_clear(&h->box[i]);
  for (int i = 0; i < KANTO_CONSTANTS; i++) mpfi_clear(&h->consts[i]);
  memory_resume();
  free(h->box);
  free(h);
  memory_pop();
}

}  // extern "C"
