// The parallel map for hosts: the items split into one contiguous share per
// participant of a pool run, each share computed into a slot array on its
// participant's heap, then moved into place by the caller.
#include "runtime/sarn_dispatch.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"

extern "C" {
sarn_dispatch_fn sarn_dispatch = nullptr;
}

namespace {

struct map_rec {
  void *p0;
  char *p1;
  size_t stride, elem, count;
  int n;
  sarn_map_item_fn f;
  sarn_map_thread_fn g;
  char **slots;
  size_t *start;
  size_t *items;
};

void map_job(int t, void *d) {
  map_rec *r = (map_rec *)d;
  size_t q = r->count / (size_t)r->n, rem = r->count % (size_t)r->n;
  size_t start = q * (size_t)t + ((size_t)t < rem ? (size_t)t : rem);
  size_t items = q + ((size_t)t < rem ? 1 : 0);
  if (r->g) r->g(t);
  // The caller checked that the largest slot array fits a heap block.
  char *slot = (char *)vemo_alloc((uint32_t)((items ? items : 1) * r->elem), sarn_default_heap());
  for (size_t i = 0; i < items; i++) r->f(r->p0, r->p1 + (start + i) * r->stride, slot + i * r->elem);
  r->slots[t] = slot;
  r->start[t] = start;
  r->items[t] = items;
}

void map_cleanup(void *d) {
  map_rec *r = (map_rec *)d;
  sarn_threads_release_heaps();
  free(r->slots);
  free(r->start);
  free(r->items);
}

}  // namespace

extern "C" {

sarn_dispatch_fn initialize_dispatch_function(void) {
  sarn_dispatch = dispatch_plain;
  return sarn_dispatch;
}

void sarn_dispatch_by_thread(void **src, void *dst, size_t stride, size_t elem_size, int threads, size_t count,
                             sarn_map_item_fn f, sarn_map_move_fn m, void *unused, sarn_map_thread_fn g) {
  int n = threads < 1 ? 1 : threads > SARN_MAX_THREADS ? SARN_MAX_THREADS : threads;
  // Every participant's slot array is one heap block: check the largest
  // before any thread allocates one.
  size_t most = count / (size_t)n + (count % (size_t)n ? 1 : 0);
  if (most == 0) most = 1;
  if (elem_size != 0 && most > SARN_HEAP_MAX / elem_size)
    sarn_raise(SARN_ENOMEM, "a slot array of %zu x %zu bytes", most, elem_size);

  map_rec r;
  r.p0 = src[0];
  r.p1 = (char *)src[1];
  r.stride = stride;
  r.elem = elem_size;
  r.count = count;
  r.n = n;
  r.f = f;
  r.g = g;
  r.slots = (char **)malloc((size_t)n * sizeof(char *));
  r.start = (size_t *)malloc((size_t)n * sizeof(size_t));
  r.items = (size_t *)malloc((size_t)n * sizeof(size_t));
  if (!r.slots || !r.start || !r.items) {
    free(r.slots);
    free(r.start);
    free(r.items);
    sarn_raise(SARN_ENOMEM, "the slot arrays of a parallel map");
  }
  sarn_cleanup guard;
  sarn_cleanup_push(&guard, map_cleanup, &r);

  sarn_threads_run(n, map_job, &r);
  char *out = (char *)dst;
  for (int t = 0; t < n; t++) {
    for (size_t i = 0; i < r.items[t]; i++) {
      char *to = out + (r.start[t] + i) * elem_size;
      char *from = r.slots[t] + i * elem_size;
      if (m)
        m(to, from);
      else
        memcpy(to, from, elem_size);
    }
  }

  sarn_cleanup_pop(&guard);
  map_cleanup(&r);
}

void dispatch_plain(void **src, void *dst, size_t stride, size_t elem_size, int threads, size_t count,
                    sarn_map_item_fn f, sarn_map_move_fn m, void *unused) {
  sarn_dispatch_by_thread(src, dst, stride, elem_size, threads, count, f, m, unused, nullptr);
}

}  // extern "C"
