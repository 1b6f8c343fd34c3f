// The host entry of the elimination over the rationals: the system checked
// and packed, the engine run in its mode, the ideals copied into a handle in
// host memory; its accessors, its release and the reduction switch.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo_impl.h"
#include "rur/dv_qq.h"
#include "types/polys.h"

namespace {

// The modes of vemo_dv_qq.
enum { DV_ELIMINATE = 0, DV_INFINITY = 1, DV_SATURATE = 2 };

struct dv_input {
  int mode, nvars, npolys;
  const int *nterms;
  const int *exps;
  mpz_srcptr const *coeffs;
  int g_nterms;
  const int *g_exps;
  mpz_srcptr const *g_coeffs;
  int k, threads;
};

// A packed system of npolys polynomials from the host's flat arrays.
void load_system(polys_bz *S, int nvars, int npolys, const int *nterms, const int *exps, mpz_srcptr const *coeffs) {
  polys_bz_init(S, nvars, npolys, npolys > 0 ? nterms : nullptr);
  const int T = S->offsets.data[npolys];
  if (T > 0) memcpy(S->exps.data, exps, sizeof(int) * (size_t)T * (size_t)nvars);
  for (int t = 0; t < T; t++) mpz_set(&S->coeffs.data[t], coeffs[t]);
}

// The frees of a handle whose ideals below `count` hold host arrays (null
// arrays skipped).
void ideals_free(vemo_dv_ideal_t *ideals, int count) {
  if (!ideals) return;
  for (int i = 0; i < count; i++) {
    free(ideals[i].nterms);
    free(ideals[i].exps);
    vemo_bz_array_free(ideals[i].coeffs, ideals[i].nterms_total);
  }
  free(ideals);
}

void handle_free(vemo_dv_t *h) {
  if (!h) return;
  ideals_free(h->ideals, h->nideals);
  free(h);
}

// A handle being made: a raise frees what it holds.
struct dv_guard {
  vemo_dv_t *h;
  sarn_cleanup guard;
};

void dv_release(void *data) {
  dv_guard *g = (dv_guard *)data;
  handle_free(g->h);
  g->h = nullptr;
}

template <class T>
T *spare_array(size_t n) {
  T *a = (T *)vemo_calloc(n + 1, sizeof(T));
  if (!a) vemo_out_of_memory();
  return a;
}

// The result copied into a new handle (integers in host mode).
vemo_dv_t *dv_copy_out(const dv_qq *r) {
  dv_guard g;
  g.h = (vemo_dv_t *)vemo_calloc(1, sizeof(vemo_dv_t));
  if (!g.h) vemo_out_of_memory();
  sarn_cleanup_push(&g.guard, dv_release, &g);
  vemo_dv_t *h = g.h;
  h->ok = 1;
  h->zerodim = r->zerodim;
  h->nvars = r->nvars;
  h->nprimes = r->nprimes;
  h->ideals = spare_array<vemo_dv_ideal_t>((size_t)r->nideals);
  for (int i = 0; i < r->nideals; i++) {
    const polys_bz *S = &r->ideals[i];
    vemo_dv_ideal_t *o = &h->ideals[i];
    h->nideals = i + 1;  // the release now looks at this ideal's arrays
    const int np = S->npolys, T = np > 0 ? S->offsets.data[np] : 0;
    o->npolys = np;
    o->nterms = spare_array<int>((size_t)np);
    for (int j = 0; j < np; j++) o->nterms[j] = S->offsets.data[j + 1] - S->offsets.data[j];
    o->exps = spare_array<int>((size_t)T * (size_t)r->nvars);
    if (T > 0 && r->nvars > 0) memcpy(o->exps, S->exps.data, sizeof(int) * (size_t)T * (size_t)r->nvars);
    // For no term the hand-out still gives an array (of one unset element).
    o->coeffs = vemo_bz_hand_out(S->coeffs.data, T);
    o->nterms_total = T;
  }
  sarn_cleanup_pop(&g.guard);
  return h;
}

// The body of vemo_dv_qq under the entry's frame.
vemo_dv_t *dv_body(const dv_input *in) {
  if (in->nvars < 1 || in->npolys < 0) sarn_raise(SARN_EINPUT, "dv: system");
  if (in->npolys > 0 && (!in->nterms || !in->exps || !in->coeffs)) sarn_raise(SARN_EINPUT, "dv: system");
  int64_t total = 0;
  for (int j = 0; j < in->npolys; j++) {
    if (in->nterms[j] < 0) sarn_raise(SARN_EINPUT, "dv: negative number of terms");
    total += in->nterms[j];
  }
  // One exponent row per term must fit the packed system's int offsets.
  if (total * (int64_t)in->nvars > INT_MAX) sarn_raise(SARN_EINPUT, "dv: system");
  for (int64_t t = 0; t < total; t++)
    if (!in->coeffs[t]) sarn_raise(SARN_EINPUT, "dv: system");
  polys_bz S;
  load_system(&S, in->nvars, in->npolys, in->nterms, in->exps, in->coeffs);
  dv_qq r;
  dv_qq_init(&r);
  dv_work *w = nullptr;
  // The work record's systems live on this heap level: it is cleared before
  // the entry restores the level, on a raise by the guard below.
  struct work_guard {
    dv_work **w;
    sarn_cleanup guard;
  } wg;
  wg.w = &w;
  sarn_cleanup_push(
      &wg.guard, [](void *data) { dv_work_clear(((work_guard *)data)->w); }, &wg);
  switch (in->mode) {
    case DV_ELIMINATE: dv_qq_eliminate(&r, &w, &S, in->k, in->threads); break;
    case DV_INFINITY: dv_qq_infinity(&r, &w, &S, in->k, in->threads); break;
    case DV_SATURATE: {
      if (in->g_nterms < 0 || (in->g_nterms > 0 && (!in->g_exps || !in->g_coeffs))) sarn_raise(SARN_EINPUT, "dv: g");
      if ((int64_t)in->g_nterms * (int64_t)in->nvars > INT_MAX) sarn_raise(SARN_EINPUT, "dv: g");
      for (int t = 0; t < in->g_nterms; t++)
        if (!in->g_coeffs[t]) sarn_raise(SARN_EINPUT, "dv: g");
      polys_bz G;
      load_system(&G, in->nvars, 1, &in->g_nterms, in->g_exps, in->g_coeffs);
      dv_qq_saturate(&r, &w, &S, &G, in->k, in->threads);
      break;
    }
    default: sarn_raise(SARN_EINPUT, "dv: mode %d", in->mode);
  }
  sarn_cleanup_pop(&wg.guard);
  dv_work_clear(&w);
  return dv_copy_out(&r);
}

}  // namespace

extern "C" {

vemo_dv_t *vemo_dv_qq(int mode, int nvars, int npolys, const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                      int g_nterms, const int *g_exps, mpz_srcptr const *g_coeffs, int k, int threads, int *status) {
  const dv_input in = {mode, nvars, npolys, nterms, exps, coeffs, g_nterms, g_exps, g_coeffs, k, threads};
  vemo_dv_t *volatile h = nullptr;
  volatile int st = VEMO_OK;
  VEMO_FRAME(h, dv_body(&in), (st = code, (vemo_dv_t *)nullptr));
  if (status) *status = st;
  return h;
}

int vemo_dv_zerodim(const vemo_dv_t *h) { return h ? h->zerodim : 0; }

int vemo_dv_nvars(const vemo_dv_t *h) { return h ? h->nvars : 0; }

int vemo_dv_nideals(const vemo_dv_t *h) { return h ? h->nideals : 0; }

int vemo_dv_nprimes(const vemo_dv_t *h) { return h ? h->nprimes : 0; }

int vemo_dv_npolys(const vemo_dv_t *h, int i) { return h->ideals[i].npolys; }

int vemo_dv_nterms_total(const vemo_dv_t *h, int i) { return h->ideals[i].nterms_total; }

void vemo_dv_get(const vemo_dv_t *h, int i, int *nterms_out, int *exps_out) {
  const vemo_dv_ideal_t *d = &h->ideals[i];
  if (d->npolys == 0) return;
  memcpy(nterms_out, d->nterms, sizeof(int) * (size_t)d->npolys);
  memcpy(exps_out, d->exps, sizeof(int) * (size_t)d->nterms_total * (size_t)h->nvars);
}

mpz_ptr vemo_dv_coeff_ptr(vemo_dv_t *h, int i, int j) { return &h->ideals[i].coeffs[j]; }

void vemo_dv_free(vemo_dv_t *h) {
  if (!h) return;
  sarn_init_once();
  memory_push();
  handle_free(h);
  memory_pop();
}

int vemo_dv_set_reduce(int flag) { return dv_qq_set_reduce(flag); }

int vemo_dv_reduce(void) { return dv_qq_reduce(); }

}  // extern "C"
