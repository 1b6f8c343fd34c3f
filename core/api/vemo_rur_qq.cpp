// The host entries of the RUR over the rationals: the whole road from an
// integer system through its F4 object, and the multi-modular driver fed by
// a host's own images modulo primes.  Both run the computing frame, keep
// the one component the driver gives and hand it out converted to host
// memory.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "api/vemo_impl.h"
#include "groebner/gb_f4c.h"
#include "rur/rur_drv.h"
#include "rur/rur_f4c.h"
#include "rur/rur_qq.h"
#include "types/polys.h"

namespace {

// The prime sizes the driver accepts.
enum { QQ_BITS_MIN = 8, QQ_BITS_MAX = 30 };

// A support as the host gives it: npolys polynomials of nterms[i] terms,
// nvars exponents per term.
struct support_input {
  int npolys;
  const int *nterms;
  const int *exps;
};

// The checks shared by both entries: variables, polynomials, arrays, the
// separating variable and the prime size.  Negative term counts are left to
// `neg_terms_ok` callers (the F4 object reports them itself); the total
// number of exponents must fit an int.
int check_support(const char *entry, const char *what, int nvars, const support_input *s, bool neg_terms_ok,
                  int64_t *total) {
  *total = 0;
  if (nvars < 1) return vemo_refuse(VEMO_BADINPUT, entry, "%d variables", nvars);
  if (s->npolys < 1) return vemo_refuse(VEMO_BADINPUT, entry, "%d polynomials in the %s", s->npolys, what);
  if (!s->nterms || !s->exps) return vemo_refuse(VEMO_BADINPUT, entry, "null array of the %s", what);
  for (int i = 0; i < s->npolys; i++) {
    if (s->nterms[i] < 0) {
      if (neg_terms_ok) return VEMO_OK;
      return vemo_refuse(VEMO_BADINPUT, entry, "negative number of terms in the %s", what);
    }
    *total += s->nterms[i];
  }
  if (*total * (int64_t)nvars > INT_MAX) return vemo_refuse(VEMO_BADINPUT, entry, "the %s is too large", what);
  // The F4 object refuses negative exponents itself; a bare support goes
  // straight to the driver, which indexes by them.
  if (!neg_terms_ok)
    for (int64_t e = 0; e < *total * (int64_t)nvars; e++)
      if (s->exps[e] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative exponent in the %s", what);
  return VEMO_OK;
}

int check_numbers(const char *entry, int nvars, int sepvar, int bits) {
  if (sepvar > nvars) return vemo_refuse(VEMO_BADINPUT, entry, "separating variable %d outside 1..%d", sepvar, nvars);
  if (bits < QQ_BITS_MIN || bits > QQ_BITS_MAX)
    return vemo_refuse(VEMO_BADINPUT, entry, "prime bits %d outside %d..%d", bits, QQ_BITS_MIN, QQ_BITS_MAX);
  return VEMO_OK;
}

// The handle of a driver result: its component when the result is 1, else
// none (the component is cleared) and the result as the status.
vemo_rur_qq_t *handle_of(rur_qq *q, int r) {
  if (r != RUR_QQ_SOLVED) {
    rur_qq_clear(q);
    return vemo_rur_qq_adopt(nullptr, 0, r);
  }
  return vemo_rur_qq_adopt(q, 1, r);
}

// ----- vemo_rur_qq_f4c

struct f4c_input {
  int nvars;
  support_input sys;
  mpz_srcptr const *coeffs;
  int sepvar, plan, bits, max_primes, workers;
};

// The F4 object while it lives: a raise clears it (its input and trace are
// system blocks the heap's mark does not release).
struct f4c_guard {
  gb_f4c_zp32 obj;
  sarn_cleanup guard;
};

void f4c_release(void *data) { gb_f4c_zp32_clear(&((f4c_guard *)data)->obj); }

// The body under the entry's frame; null with *refused the object's code
// when the system is refused.
vemo_rur_qq_t *f4c_body(const f4c_input *in, volatile int *refused) {
  f4c_guard g;
  memset(&g.obj, 0, sizeof g.obj);
  sarn_cleanup_push(&g.guard, f4c_release, &g);
  int r = gb_f4c_zp32_init(&g.obj, in->nvars, in->sys.npolys, in->sys.nterms, in->sys.exps, in->coeffs);
  if (r != VEMO_OK) {
    sarn_cleanup_pop(&g.guard);
    gb_f4c_zp32_clear(&g.obj);
    *refused = r;
    return nullptr;
  }
  rur_qq q;
  rur_qq_init(&q);
  if (in->sepvar <= 0)
    r = rur_qq_zp32_system_f4c(&q, &g.obj, in->plan, in->bits, in->max_primes, in->workers);
  else
    r = rur_qq_zp32_solve_f4c(&q, &g.obj, in->sepvar - 1, in->bits, in->max_primes, in->workers);
  sarn_cleanup_pop(&g.guard);
  gb_f4c_zp32_clear(&g.obj);
  return handle_of(&q, r);
}

// ----- vemo_rur_qq

struct qq_input {
  int nvars;
  support_input shape, check;
  bool has_check;
  int sepvar, bits, max_primes, workers;
  vemo_image_fn fn, check_fn;
  void *context, *check_context;
};

// A support without coefficients, as the driver reads it.
void load_support(polys_zp32 *S, int nvars, const support_input *s) {
  polys_zp32_init(S, nvars, s->npolys, s->nterms);
  const int T = S->offsets.data[s->npolys];
  if (T > 0) memcpy(S->exps.data, s->exps, sizeof(int) * (size_t)T * (size_t)nvars);
}

vemo_rur_qq_t *qq_body(const qq_input *in) {
  polys_zp32 shape, check;
  load_support(&shape, in->nvars, &in->shape);
  if (in->has_check) load_support(&check, in->nvars, &in->check);
  rur_qq q;
  rur_qq_init(&q);
  const int r = rur_qq_zp32_solve(&q, &shape, in->fn, in->context, in->has_check ? &check : nullptr,
                                  in->has_check ? in->check_fn : nullptr, in->has_check ? in->check_context : nullptr,
                                  in->sepvar > 0 ? in->sepvar - 1 : -1, in->bits, in->max_primes, in->workers);
  return handle_of(&q, r);
}

}  // namespace

extern "C" {

vemo_rur_qq_t *vemo_rur_qq_f4c(int nvars, int npolys, const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                               int sepvar, int plan, int bits, int max_primes, int workers, int *status) {
  static const char entry[] = "vemo_rur_qq_f4c";
  sarn_init_once();
  const f4c_input in = {nvars, {npolys, nterms, exps}, coeffs, sepvar, plan, bits, max_primes, workers};
  int64_t total = 0;
  int st = check_support(entry, "system", nvars, &in.sys, true, &total);
  if (st == VEMO_OK) st = vemo_check_ptrs(entry, "the system", coeffs, (int)total);
  if (st == VEMO_OK) st = check_numbers(entry, nvars, sepvar, bits);
  if (st != VEMO_OK) {
    if (status) *status = st;
    return nullptr;
  }
  vemo_rur_qq_t *volatile h = nullptr;
  // The caught code, or the object's refusal of the system.
  volatile int refused = VEMO_OK;
  VEMO_FRAME(h, f4c_body(&in, &refused), (refused = code, (vemo_rur_qq_t *)nullptr));
  if (status) *status = h ? h->status : refused;
  return h;
}

vemo_rur_qq_t *vemo_rur_qq(int nvars, int npolys, const int *nterms, const int *exps, int check_npolys,
                           const int *check_nterms, const int *check_exps, int sepvar, int bits, int max_primes,
                           int workers, vemo_image_fn fn, void *context, vemo_image_fn check_fn, void *check_context,
                           int *status) {
  static const char entry[] = "vemo_rur_qq";
  sarn_init_once();
  const bool has_check = check_npolys > 0 && check_nterms && check_exps && check_fn;
  const qq_input in = {nvars,
                       {npolys, nterms, exps},
                       {check_npolys, check_nterms, check_exps},
                       has_check,
                       sepvar,
                       bits,
                       max_primes,
                       workers,
                       fn,
                       check_fn,
                       context,
                       check_context};
  int64_t total = 0;
  int st = check_support(entry, "support", nvars, &in.shape, false, &total);
  if (st == VEMO_OK && has_check) st = check_support(entry, "check support", nvars, &in.check, false, &total);
  if (st == VEMO_OK && !fn) st = vemo_refuse(VEMO_BADINPUT, entry, "null image callback");
  if (st == VEMO_OK) st = check_numbers(entry, nvars, sepvar, bits);
  if (st != VEMO_OK) {
    if (status) *status = st;
    return nullptr;
  }
  vemo_rur_qq_t *volatile h = nullptr;
  volatile int caught = VEMO_OK;
  VEMO_FRAME(h, qq_body(&in), (caught = code, (vemo_rur_qq_t *)nullptr));
  if (status) *status = h ? h->status : caught;
  return h;
}

}  // extern "C"
