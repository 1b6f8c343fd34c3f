// The rational RUR of a whole system from its F4 system object: learn,
// separating-element search modulo the learn prime, the move of the element
// to the last variable (a second object, learnt again), and the multi-modular
// driver on replays of the trace.
#include "rur/rur_f4c.h"

#include <setjmp.h>
#include <string.h>

#include "groebner/gb_f4c.h"
#include "groebner/gb_f4c_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_drv.h"
#include "rur/rur_drv_impl.h"
#include "rur/rur_f4c_impl.h"
#include "rur/rur_search.h"
#include "rur/rur_zp.h"
#include "rur/rur_zp_log.h"
#include "types/primes.h"

namespace {

// The bits of the primes the drivers accept.
constexpr int MIN_BITS = 8;
constexpr int MAX_BITS = 30;

// What solve_learnt changes on the calling thread for its run, put back by
// restore_settings (also when a raise passes).
struct thread_settings {
  int images_in_workers;
  int image_batch;
};

void restore_settings(void *data) {
  const thread_settings *s = (const thread_settings *)data;
  rur_qq_set_images_in_workers(s->images_in_workers);
  rur_qq_set_thread_image_batch(s->image_batch);
}

// The learnt basis {1}: one polynomial of one term of degree 0.
bool basis_is_one(const polys_zp32 *shape) {
  if (shape->npolys != 1 || shape->offsets.data[1] - shape->offsets.data[0] != 1) return false;
  for (int v = 0; v < shape->nvars; v++)
    if (shape->exps.data[v] != 0) return false;
  return true;
}

// A copy of a name on the calling thread's heap.
char *heap_copy(const char *s) {
  const size_t n = strlen(s) + 1;
  char *c = (char *)sarn_heap_alloc(n);
  memcpy(c, s, n);
  return c;
}

// Clean-up callback: releases a second object when a raise passes.
void object_cleanup(void *data) { gb_f4c_zp32_clear((gb_f4c_zp32 *)data); }

// The second object: the object's system with the variables in the order
// `vars` (column j of the new system is old column vars[j], old column -1
// meaning none) after the form is adjoined when form is not null, and the
// names in the same order.  1, or -3 with "f4: system: <reason>".
int second_object(gb_f4c_zp32 *two, const gb_f4c_zp32 *obj, const int *form, const int *vars) {
  const int n = obj->nvars;
  polys_bz extended, moved;
  const polys_bz *from = &obj->system;
  if (form) {
    polys_bz_adjoin_form(&extended, &obj->system, form);
    from = &extended;
  }
  const int m = from->npolys, nv = form ? n + 1 : n;
  int *sel = (int *)sarn_heap_alloc((size_t)m * sizeof(int));
  for (int i = 0; i < m; i++) sel[i] = i;
  polys_bz_project(&moved, from, sel, m, vars, nv);
  vemo_free(sel, sarn_default_heap());
  if (form) polys_bz_clear(&extended);
  const int r = gb_f4c_zp32_init_order(two, &moved, 0);
  polys_bz_clear(&moved);
  if (r != 1) return r;
  polys_names_clear(&two->names);
  two->names.names = (char **)sarn_heap_alloc((size_t)nv * sizeof(char *));
  // Counted as they are made: an interrupt in a copy frees only those.
  two->names.count = 0;
  for (int j = 0; j < nv; j++) {
    // With a form, the extended system's column 0 is t; column v + 1 is x_v.
    const int old = form ? vars[j] - 1 : vars[j];
    const char *name = old < 0 ? "_Z" : gb_f4c_zp32_varname(obj, old);
    two->names.names[j] = heap_copy(name ? name : "");
    two->names.count = j + 1;
  }
  return 1;
}

// The component of the second object in the caller's n variables: the form
// as the separating element, or variable s whose numerator (of the last
// variable, stored at the place of s) moves to the end.
void back_to_caller(rur_qq *out, int n, int s, const int *form) {
  if (s < 0) {
    vec_intgr_resize(&out->form, n, 0);
    for (int i = 0; i < n; i++) out->form.data[i] = form[i];
    out->sep = -1;
    out->nvars = n;
    return;
  }
  // polys[0] is f, polys[1 + j] the numerator of the second object's
  // variable j (j < n - 1); position 1 + s holds that of x_{n-1}.
  for (int j = 1 + s; j < n - 1; j++) {
    bup_bz_swap_els(&out->polys, j, j + 1);
    vec_bz_swap_els(&out->dens, j, j + 1);
  }
  out->nvars = n;
  out->sep = s;
  set_form(&out->form, n, s, 0);
}

// The body of rur_qq_zp32_system_f4c after the argument checks, under the
// entry's error frame and heap mark.
int system_body(rur_qq *out, gb_f4c_zp32 *obj, int plan, int bits, int max_primes, int workers, gb_f4c_zp32 *two) {
  f4c_times *times = f4c_thread_times();
  polys_zp32 shape;
  const uint32_t p = (uint32_t)sarn_prime_below((uint64_t)1 << bits);
  int r = gb_f4c_zp32_learn_at(obj, &shape, p);
  if (r != 1) return r;
  times->sys_learn = times->learn_last;
  if (shape.nvars == 0 || basis_is_one(&shape)) {
    polys_zp32_clear(&shape);
    return SARN_ENOSOL;
  }
  // The separating element modulo the learn prime, searched with the
  // workers as search threads.
  zp32_set_modulus(obj->learn_prime);
  const int saved_threads = rur_zp_search_threads();
  rur_zp_set_search_threads(workers < 1 ? SARN_NB_THREADS : workers);
  rur_zp32 found;
  const double t0 = sarn_clock();
  r = rur_zp32_search(&found, &shape, plan);
  times->sys_search = sarn_clock() - t0;
  rur_zp_set_search_threads(saved_threads);
  if (r != 1) {
    rur_zp32_clear(&found);
    polys_zp32_clear(&shape);
    return r;
  }
  const int n = obj->nvars;
  const int s = found.sep_var;
  int *form = (int *)sarn_heap_alloc((size_t)n * sizeof(int));
  for (int i = 0; i < n; i++) form[i] = found.form.data[i];
  rur_zp32_clear(&found);
  if (sarn_alg_verbose > 1) {
    if (s < 0)
      sarn_printf("f4: a linear form separates modulo %u\n", obj->learn_prime);
    else
      sarn_printf("f4: x_%d separates modulo %u\n", s + 1, obj->learn_prime);
  }
  if (s == n - 1) return solve_learnt(out, obj, &shape, -1, bits, max_primes, workers);

  // The element to the last column of a second object, learnt again.
  polys_zp32_clear(&shape);
  f4_trace_free_zp32(obj->trace);
  obj->trace = nullptr;
  int *vars = (int *)sarn_heap_alloc((size_t)(n + 1) * sizeof(int));
  if (s < 0) {
    // The adjoined t is column 0 of the extended system: x_1 ... x_n, t.
    for (int j = 0; j < n; j++) vars[j] = j + 1;
    vars[n] = 0;
  } else {
    for (int j = 0; j < n; j++) vars[j] = j;
    vars[s] = n - 1;
    vars[n - 1] = s;
  }
  sarn_cleanup guard;
  sarn_cleanup_push(&guard, object_cleanup, two);
  r = second_object(two, obj, s < 0 ? form : nullptr, vars);
  if (r != 1) {
    sarn_cleanup_pop(&guard);
    return r;
  }
  r = rur_qq_zp32_solve_f4c(out, two, -1, bits, max_primes, workers);
  __atomic_fetch_add(&obj->refused_primes, __atomic_load_n(&two->refused_primes, __ATOMIC_RELAXED), __ATOMIC_RELAXED);
  sarn_cleanup_pop(&guard);
  gb_f4c_zp32_clear(two);
  if (r == 1) back_to_caller(out, n, s, form);
  return r;
}

// The body of rur_qq_zp32_solve_f4c after the argument checks.
int solve_body(rur_qq *out, gb_f4c_zp32 *obj, int sep, int bits, int max_primes, int workers) {
  polys_zp32 shape;
  const uint32_t p = (uint32_t)sarn_prime_below((uint64_t)1 << bits);
  const double t0 = sarn_clock();
  const int r = gb_f4c_zp32_learn_at(obj, &shape, p);
  if (r != 1) return r;
  if (sarn_alg_verbose > 1) sarn_printf("f4: learn in %.3f s\n", sarn_clock() - t0);
  return solve_learnt(out, obj, &shape, sep, bits, max_primes, workers);
}

// Runs body under a heap mark and an error frame: on 1 out's lists are
// collected at the mark, otherwise out is emptied and everything made since
// the mark is dropped.
template <class Body>
int guarded(rur_qq *out, Body body) {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  const int own_host = sarn_ts._sarn_host_depth;
  volatile int result = 0;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    result = body();
    sarn_error_clear(&fr);
  } else {
    result = sarn_frame_status(&fr, own_host);
  }
  if (result == 1) {
    rur_qq_set_root(out);
  } else {
    rur_qq_init(out);
  }
  sarn_level_end(h, result == 1);
  return result;
}

}  // namespace

extern "C" {

int solve_learnt(rur_qq *out, gb_f4c_zp32 *obj, polys_zp32 *shape, int sep, int bits, int max_primes, int workers) {
  if (shape->nvars == 0 || basis_is_one(shape)) {
    polys_zp32_clear(shape);
    rur_qq_clear(out);
    rur_qq_init(out);
    return SARN_ENOSOL;
  }
  polys_zp32 check;
  gb_f4c_zp32_system_shape(&check, obj);
  thread_settings saved;
  saved.images_in_workers = rur_qq_images_in_workers();
  saved.image_batch = rur_qq_set_thread_image_batch(1);
  rur_qq_set_images_in_workers(1);
  sarn_cleanup guard;
  sarn_cleanup_push(&guard, restore_settings, &saved);
  const int r = rur_qq_zp32_solve(out, shape, gb_f4c_zp32_image, obj, &check, gb_f4c_zp32_system_image, obj, sep, bits,
                                  max_primes, workers);
  sarn_cleanup_pop(&guard);
  restore_settings(&saved);
  polys_zp32_clear(&check);
  polys_zp32_clear(shape);
  return r;
}

SARN_EXPORT int rur_qq_zp32_system_f4c(rur_qq *out, gb_f4c_zp32 *obj, int plan, int bits, int max_primes, int workers) {
  rur_qq_init(out);
  f4c_times *times = f4c_thread_times();
  times->sys_learn = 0;
  times->sys_search = 0;
  if (bits < MIN_BITS || bits > MAX_BITS || !obj || !obj->input) return SARN_EINPUT;
  gb_f4c_zp32 two;
  memset(&two, 0, sizeof two);
  gb_f4c_zp32 *tp = &two;
  return guarded(out, [&]() { return system_body(out, obj, plan, bits, max_primes, workers, tp); });
}

SARN_EXPORT int rur_qq_zp32_solve_f4c(rur_qq *out, gb_f4c_zp32 *obj, int sep, int bits, int max_primes, int workers) {
  rur_qq_init(out);
  if (bits < MIN_BITS || bits > MAX_BITS || !obj || !obj->input) return SARN_EINPUT;
  return guarded(out, [&]() { return solve_body(out, obj, sep, bits, max_primes, workers); });
}

}  // extern "C"
