// The host interface's set-up, allocation routing, settings and last error,
// and the helpers every family shares: refusals with a message, the checked
// copies into host memory and the hand-out of isolating intervals.
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "api/vemo_impl.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "runtime/sarn_machine.h"
#include "runtime/sarn_pool.h"
#include "types/dyad.h"
#include "types/vec_impl.h"

namespace {

// The allocation-failure hook of the tests: the countdown of the calling
// thread (0: off) and the number of allocations since the hook was set.
__thread int fail_countdown = 0;
__thread int alloc_count = 0;

bool fail_now() {
  alloc_count++;
  if (fail_countdown <= 0) return false;
  return --fail_countdown == 0;
}

// Clears the dyads of the live records; a raise runs it with the thread in
// computation mode, where they were made.
void dsc_roots_release(void *data) {
  vemo_dsc_roots *r = (vemo_dsc_roots *)data;
  for (int i = 0; i < r->live; i++) {
    dyad_clear(&r->roots[i].lo);
    dyad_clear(&r->roots[i].hi);
  }
  r->live = 0;
}

// A host root array being filled: its first `ready` roots hold initialised
// integers (host mode).
struct host_roots {
  vemo_root_t *roots;
  int ready;
  sarn_cleanup guard;
};

// A raise has put the thread back into computation mode: the integers are
// cleared in host mode again, where they were made.
void host_roots_release(void *data) {
  host_roots *g = (host_roots *)data;
  memory_suspend();
  for (int i = 0; i < g->ready; i++) {
    mpz_clear(g->roots[i].a);
    mpz_clear(g->roots[i].b);
  }
  memory_resume();
  free(g->roots);
  g->roots = nullptr;
}

// A host array of intervals or integers being filled: its first `ready`
// elements are initialised (host mode).
struct host_numbers {
  void *a;
  int ready;
  bool intervals;
  sarn_cleanup guard;
};

void host_numbers_release(void *data) {
  host_numbers *g = (host_numbers *)data;
  if (g->intervals)
    vemo_bfi_array_free((__mpfi_struct *)g->a, g->ready);
  else
    vemo_bz_array_free((__mpz_struct *)g->a, g->ready);
  g->a = nullptr;
}

// a/2^k = the dyad m 2^e with k >= 0.
void end_of_dyad(mpz_ptr a, int *k, const dyad *x) {
  if (x->e < 0) {
    mpz_set(a, x->m);
    *k = -x->e;
  } else {
    mpz_mul_2exp(a, x->m, (mp_bitcnt_t)x->e);
    *k = 0;
  }
}

}  // namespace

extern "C" {

// ----- shared helpers

int vemo_refuse(int code, const char *entry, const char *fmt, ...) {
  char reason[SARN_MSG_LEN];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(reason, sizeof reason, fmt, ap);
  va_end(ap);
  sarn_error_frame frame;
  if (setjmp(frame.jb) == 0) {
    sarn_error_install(&frame);
    sarn_raise(code, "%s: %s", entry, reason);
  }
  return code;
}

void *vemo_malloc(size_t size) { return fail_now() ? nullptr : malloc(size); }

void *vemo_calloc(size_t n, size_t size) { return fail_now() ? nullptr : calloc(n, size); }

void vemo_out_of_memory(void) { sarn_raise(SARN_ENOMEM, "out of memory"); }

int vemo_test_fail_alloc(int k) {
  const int made = alloc_count;
  alloc_count = 0;
  fail_countdown = k > 0 ? k : 0;
  return made;
}

int vemo_check_uni(const char *entry, mpz_srcptr coeffs, int degree) {
  if (degree >= 0 && !coeffs) return vemo_refuse(VEMO_BADINPUT, entry, "null coefficient array");
  return VEMO_OK;
}

void vemo_roots_hand_out(vemo_root_t **out, const dsc_root *roots, int n) {
  host_roots g;
  g.roots = (vemo_root_t *)vemo_malloc((size_t)(n > 0 ? n : 1) * sizeof(vemo_root_t));
  if (!g.roots) vemo_out_of_memory();
  g.ready = 0;
  sarn_cleanup_push(&g.guard, host_roots_release, &g);
  memory_suspend();
  for (int i = 0; i < n; i++) {
    mpz_init(g.roots[i].a);
    mpz_init(g.roots[i].b);
    g.ready = i + 1;
    end_of_dyad(g.roots[i].a, &g.roots[i].k, &roots[i].lo);
    end_of_dyad(g.roots[i].b, &g.roots[i].l, &roots[i].hi);
  }
  memory_resume();
  sarn_cleanup_pop(&g.guard);
  *out = g.roots;
}

__mpfi_struct *vemo_bfi_hand_out(const __mpfi_struct *src, int n) {
  host_numbers g;
  g.a = vemo_malloc((size_t)(n > 0 ? n : 1) * sizeof(__mpfi_struct));
  if (!g.a) vemo_out_of_memory();
  g.ready = 0;
  g.intervals = true;
  sarn_cleanup_push(&g.guard, host_numbers_release, &g);
  __mpfi_struct *a = (__mpfi_struct *)g.a;
  memory_suspend();
  for (int i = 0; i < n; i++) {
    mpfi_init2(&a[i], mpfi_get_prec(&src[i]));
    g.ready = i + 1;
    mpfi_set(&a[i], &src[i]);
  }
  memory_resume();
  sarn_cleanup_pop(&g.guard);
  return a;
}

__mpz_struct *vemo_bz_hand_out(const __mpz_struct *src, int n) {
  host_numbers g;
  g.a = vemo_malloc((size_t)(n > 0 ? n : 1) * sizeof(__mpz_struct));
  if (!g.a) vemo_out_of_memory();
  g.ready = 0;
  g.intervals = false;
  sarn_cleanup_push(&g.guard, host_numbers_release, &g);
  __mpz_struct *a = (__mpz_struct *)g.a;
  memory_suspend();
  for (int i = 0; i < n; i++) {
    mpz_init(&a[i]);
    g.ready = i + 1;
    mpz_set(&a[i], &src[i]);
  }
  memory_resume();
  sarn_cleanup_pop(&g.guard);
  return a;
}

void vemo_bfi_array_free(__mpfi_struct *a, int n) {
  if (!a) return;
  memory_suspend();
  for (int i = 0; i < n; i++) mpfi_clear(&a[i]);
  memory_resume();
  free(a);
}

void vemo_bz_array_free(__mpz_struct *a, int n) {
  if (!a) return;
  memory_suspend();
  for (int i = 0; i < n; i++) mpz_clear(&a[i]);
  memory_resume();
  free(a);
}

void vemo_load_dup(vec_bz *P, mpz_srcptr const *c, int n) {
  vec_bz_init(P);
  vec_bz_resize(P, n, 0);
  for (int i = 0; i < n; i++) mpz_set(&P->data[i], c[i]);
  dup_bz_normalize(P);
}

void vemo_load_biv(bup_bz *P, int nterms, const int *exps, mpz_srcptr const *coeffs) {
  bup_bz_init(P);
  for (int t = 0; t < nterms; t++) bup_bz_set_coeff_xy(P, exps[2 * t + 1], exps[2 * t], coeffs[t]);
  for (int j = 0; j < P->dim; j++) dup_bz_normalize(&P->data[j]);
  bup_bz_normalize(P);
}

int vemo_check_ptrs(const char *entry, const char *what, mpz_srcptr const *c, int n) {
  if (n < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of coefficients of %s", what);
  if (n > 0 && !c) return vemo_refuse(VEMO_BADINPUT, entry, "null array of %s", what);
  for (int i = 0; i < n; i++)
    if (!c[i]) return vemo_refuse(VEMO_BADINPUT, entry, "null coefficient of %s", what);
  return VEMO_OK;
}

int vemo_check_list(const char *entry, const char *what, int count, const int *lens, mpz_srcptr const *c) {
  if (count < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of %s", what);
  if (count > 0 && !lens) return vemo_refuse(VEMO_BADINPUT, entry, "null array of %s", what);
  int64_t total = 0;
  for (int i = 0; i < count; i++) {
    if (lens[i] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of coefficients of %s", what);
    total += lens[i];
  }
  if (total > INT_MAX) return vemo_refuse(VEMO_BADINPUT, entry, "too many coefficients of %s", what);
  return vemo_check_ptrs(entry, what, c, (int)total);
}

int vemo_check_biv(const char *entry, int nterms, const int *exps, mpz_srcptr const *coeffs) {
  if (nterms < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative number of terms");
  if (nterms > 0 && (!exps || !coeffs)) return vemo_refuse(VEMO_BADINPUT, entry, "null array of the curve");
  for (int t = 0; t < nterms; t++) {
    if (exps[2 * t] < 0 || exps[2 * t + 1] < 0) return vemo_refuse(VEMO_BADINPUT, entry, "negative exponent");
    // The curve is stored dense in y with dense coefficients in x: an exponent
    // beyond what one heap block can hold would end the process in the
    // container, so it is refused here.
    const int64_t most = sarn::max_slots<bz>() < sarn::max_slots<dup_bz>() ? sarn::max_slots<bz>()
                                                                          : sarn::max_slots<dup_bz>();
    const int e = exps[2 * t] > exps[2 * t + 1] ? exps[2 * t] : exps[2 * t + 1];
    if ((int64_t)e + 1 > most) return vemo_refuse(VEMO_BADINPUT, entry, "exponent %d beyond a dense polynomial", e);
    if (!coeffs[t]) return vemo_refuse(VEMO_BADINPUT, entry, "null coefficient of the curve");
  }
  return VEMO_OK;
}

void vemo_dsc_roots_open(vemo_dsc_roots *r, int n) {
  r->roots = (dsc_root *)sarn_heap_alloc((size_t)(n > 0 ? n : 1) * sizeof(dsc_root));
  r->live = 0;
  sarn_cleanup_push(&r->guard, dsc_roots_release, r);
}

void vemo_dsc_roots_close(vemo_dsc_roots *r) {
  sarn_cleanup_pop(&r->guard);
  dsc_roots_release(r);
}

// ----- set-up and allocation routing

int vemo_init(void) {
  sarn_init_once();
  return 0;
}

void vemo_set_gmp_alloc_hooks(vemo_gmp_push_hook push, vemo_gmp_pop_hook pop) {
  sarn_set_gmp_alloc_hooks((sarn_gmp_push_hook)push, (sarn_gmp_pop_hook)pop);
}

int vemo_gmp_alloc_push(void) {
  sarn_init_once();
  memory_push();
  return memory_depth();
}

int vemo_gmp_alloc_pop(void) { return memory_pop(); }

int vemo_gmp_alloc_depth(void) { return memory_depth(); }

void vemo_thread_init(void) { julia_thread_init(); }

// ----- settings and queries

void vemo_set_verbose(int level) { __atomic_store_n(&sarn_alg_verbose, level, __ATOMIC_RELAXED); }

const char *vemo_backend(void) { return "flint"; }

int vemo_last_error_code(void) { return sarn_last_error_code(); }

const char *vemo_last_error_msg(void) { return sarn_last_error_msg(); }

int vemo_nb_threads(void) {
  // The one-time initialisation computes the count: before it there is none.
  sarn_init_once();
  return __atomic_load_n(&SARN_NB_THREADS, __ATOMIC_RELAXED);
}

int vemo_set_nb_threads(int n) {
  // First the initialisation, which would replace a count set before it.
  sarn_init_once();
  return sarn_threads_set_nb((unsigned)(n <= 0 ? sarn_perf_cores() : n));
}

int vemo_perf_cores(void) { return sarn_perf_cores(); }

void vemo_set_memory_budget(double mib) {
  uint64_t bytes = 0;
  if (mib > 0) {  // false for NaN
    const double b = ldexp(mib, 20);
    bytes = b >= 0x1p64 ? UINT64_MAX : (uint64_t)b;
  }
  sarn_set_memory_budget(bytes);
}

double vemo_memory_budget(void) { return ldexp((double)sarn_memory_budget(), -20); }

int vemo_has_f4c(void) { return 1; }

}  // extern "C"
