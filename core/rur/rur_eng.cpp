// The per-prime RUR engine object: the linear split and the quotient of a
// basis support prepared once, then the RUR modulo any prime of a vector of
// basis coefficients, written into flat arrays.
#include <setjmp.h>
#include <stdint.h>
#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_drv.h"
#include "rur/rur_drv_impl.h"
#include "rur/rur_zp.h"
#include "types/polys.h"
#include "types/primes.h"

namespace {

// The has_ flags say which parts were built, so this also works on an engine whose preparation
// stopped halfway. The support has no flag and is cleared unconditionally, so the struct must have
// been zeroed before its first use. The final memset resets the flags, which leaves nothing to
// free on a repeated clear.
void eng_free(rur_eng_zp32 *e) {
  if (e->has_quotient) quotient_clear(&e->q);
  if (e->has_projected) polys_zp32_clear(&e->projected);
  if (e->has_split) linsplit_clear(&e->split);
  polys_zp32_clear(&e->support);
  memset(e, 0, sizeof *e);
}

struct eng_apply {
  const rur_eng_zp32 *e;
  uint32_t p;
  const uint32_t *coeffs;
  int want;
  uint32_t *values;
  int *lengths;
  int result;
};

void apply_body(eng_apply *c) {
  const rur_eng_zp32 *e = c->e;
  zp32_set_modulus(c->p);
  uint32_t *prow = nullptr;
  // Scratch row for the image coefficients on the projected support: four bytes per term, plus one
  // spare word so that the request is never for zero bytes. It is released by the caller's
  // restore_heap, as are res and out, which is why the early return below clears nothing.
  if (e->has_split) prow = (uint32_t *)sarn_heap_alloc((size_t)e->work->offsets.data[e->work->npolys] * 4 + 4);
  rurparam_zp32 res;
  rurparam_zp32_init(&res);
  bup_zp32 out;
  bup_zp32_init(&out);
  const int st = modp_of_image(&out, &res, &e->support, e->work, e->has_split ? &e->split : nullptr, c->coeffs, prow,
                               (quotient *)&e->q, e->sep, e->sep_work, c->want, c->want < 0 ? 1 : 0);
  if (st != 1) {
    c->result = st;
    return;
  }
  // Both the vector count and each length are clamped to the caller's nvars x stride layout. With
  // stride 5, vector 2 starts at word 10. Words of a slot past lengths[i] are not written here, so
  // a reader must stop at that length.
  const int m = out.dim < e->nvars ? out.dim : e->nvars;
  for (int i = 0; i < m; i++) {
    const int len = out.data[i].dim < e->stride ? out.data[i].dim : e->stride;
    memcpy(c->values + (int64_t)i * e->stride, out.data[i].data, (size_t)len * sizeof(uint32_t));
    c->lengths[i] = len;
  }
  c->result = out.dim == e->nvars ? 1 : 0;
}

}  // namespace

extern "C" {

// After success eng->work points at a member of *eng itself, so the struct must stay at its
// address: a copy by value would still refer to the original.
SARN_EXPORT int rur_eng_zp32_init(rur_eng_zp32 *eng, const polys_zp32 *support, int sep, int linear_split) {
  memset(eng, 0, sizeof *eng);
  const int n = support->nvars, m = support->npolys;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    int *counts = (int *)sarn_heap_alloc((size_t)(m > 0 ? m : 1) * sizeof(int));
    // Offsets are running totals, so differences recover the term counts: offsets 0, 3, 5 give
    // counts 3 and 2.
    for (int i = 0; i < m; i++) counts[i] = support->offsets.data[i + 1] - support->offsets.data[i];
    polys_zp32_init(&eng->support, n, m, counts);
    memcpy(eng->support.exps.data, support->exps.data, (size_t)eng->support.exps.dim * sizeof(int));
    memset(eng->support.coeffs.data, 0, (size_t)eng->support.coeffs.dim * sizeof(uint32_t));
    eng->nvars = n;
    eng->sep = sep < 0 || sep >= n ? n - 1 : sep;
    eng->C = support->offsets.data[m];
    const int st =
        split_setup(&eng->split, &eng->has_split, &eng->projected, &eng->has_projected, &eng->q, &eng->has_quotient,
                    &eng->work, &eng->sep_work, &eng->support, eng->sep, linear_split != 0);
    sarn_error_clear(&fr);
    if (st != QUOTIENT_BUILT) {
      eng_free(eng);
      return st;
    }
    if (!eng->has_split) eng->work = &eng->support;
    eng->stride = eng->q.dim + 1;
    return 1;
  }
  // Reached only by a raise. What was built so far is recorded in *eng, not in locals, so eng_free
  // can undo it.
  eng_free(eng);
  return fr.code < 0 ? fr.code : SARN_EINTERNAL;
}

SARN_EXPORT int rur_eng_zp32_dim(const rur_eng_zp32 *eng) { return eng->has_quotient ? eng->q.dim : 0; }

SARN_EXPORT int rur_eng_zp32_nvecs(const rur_eng_zp32 *eng) { return eng->nvars; }

SARN_EXPORT int rur_eng_zp32_stride(const rur_eng_zp32 *eng) { return eng->stride; }

// Temporaries go above a heap mark and are dropped on both paths, while results go straight into
// the caller's arrays.
SARN_EXPORT int rur_eng_zp32_apply(const rur_eng_zp32 *eng, uint32_t p, const uint32_t *coeffs, int want_degree,
                                   uint32_t *values, int *lengths) {
  for (int i = 0; i < eng->nvars; i++) lengths[i] = 0;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  eng_apply c = {eng, p, coeffs, want_degree, values, lengths, 0};
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    apply_body(&c);
    sarn_error_clear(&fr);
    restore_heap(h);
    unmark_heap(h);
    return c.result;
  }
  restore_heap(h);
  unmark_heap(h);
  // The raise may have come after some lengths were written, so they are zeroed again.
  for (int i = 0; i < eng->nvars; i++) lengths[i] = 0;
  return fr.code < 0 ? fr.code : SARN_EINTERNAL;
}

SARN_EXPORT void rur_eng_zp32_clear(rur_eng_zp32 *eng) { eng_free(eng); }

}  // extern "C"
