// System blocks with their per-thread registry, the heap entry points with
// their limits, and the small services of the error path.
#include "runtime/sarn_sys.h"

#include <mpfr.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"

static_assert(sizeof(sarn_sys_block) <= SARN_SYS_HEADER, "system block header exceeds 64 bytes");

extern "C" {

void sarn_mpfr_release(void) { mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE); }

void memory_flint_reset(void) { sarn_ts._sarn_host_depth = 0; }

void *sarn_heap_alloc(size_t size) {
  if (size == 0) size = 1;
  if (size > SARN_HEAP_MAX) sarn_raise(SARN_ENOMEM, "a block of %zu bytes in the heap", size);
  return vemo_alloc((uint32_t)size, sarn_default_heap());
}

void *sarn_heap_realloc(void *block, size_t size) {
  if (size == 0) size = 1;
  if (size > SARN_HEAP_MAX) sarn_raise(SARN_ENOMEM, "a block of %zu bytes in the heap", size);
  return vemo_resize(block, (uint32_t)size, sarn_default_heap());
}

void set_vemo_gc(void) {
  init_vemo_heap(sarn_ts.vemo_default_heap);
  init_vemo_heap(sarn_ts.vemo_temp_heap);
}

void reset_vemo_gc(void) {
  free_heap(sarn_ts.vemo_default_heap);
  free_heap(sarn_ts.vemo_temp_heap);
  set_vemo_gc();
}

// ---------------------------------------------------------------------------
// System blocks

static inline sarn_sys_block *header_of(void *data) {
  return (sarn_sys_block *)((char *)data - SARN_SYS_HEADER);
}

static inline void *data_of(sarn_sys_block *b) { return (char *)b + SARN_SYS_HEADER; }

// Total bytes of an aligned allocation for `size` data bytes; 0 on overflow.
static inline size_t sys_total(size_t size) {
  if (size > SIZE_MAX - SARN_SYS_HEADER - 1) return 0;
  return size + (size ? SARN_SYS_HEADER : SARN_SYS_HEADER + 1);
}

static sarn_sys_block *aligned_block(size_t size) {
  size_t total = sys_total(size);
  void *p = nullptr;
  if (total == 0 || posix_memalign(&p, 64, total) != 0) return nullptr;
  return (sarn_sys_block *)p;
}

static sarn_sys_registry *registry_get(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (!ts->sys_reg) {
    sarn_sys_registry *r = (sarn_sys_registry *)malloc(sizeof *r);
    if (!r) return nullptr;
    pthread_mutex_init(&r->lock, nullptr);
    memset(&r->head, 0, sizeof r->head);
    r->head.next = &r->head;
    r->head.back = &r->head;
    r->head.owner = r;
    r->head.seq = 0;
    r->counter = 0;
    ts->sys_reg = r;
  }
  return ts->sys_reg;
}

// The registry a block is linked into, read without the lock: another
// thread's region end may detach the block at any time, so whoever uses the
// answer takes the registry's lock and asks again.
static inline sarn_sys_registry *owner_of(sarn_sys_block *b) { return __atomic_load_n(&b->owner, __ATOMIC_ACQUIRE); }

static inline void set_owner(sarn_sys_block *b, sarn_sys_registry *r) { __atomic_store_n(&b->owner, r, __ATOMIC_RELEASE); }

// Whether sequence number `seq` was given after the counter stood at `mark`:
// a wrap-safe comparison, right while fewer than 2^31 blocks registered since
// the mark are alive.
static inline bool registered_after(int seq, int mark) { return (int)((unsigned)seq - (unsigned)mark) > 0; }

static void list_unlink(sarn_sys_block *b) {
  b->back->next = b->next;
  b->next->back = b->back;
}

// Registers a fresh block with the calling thread when a region is open.
static void sys_register(sarn_sys_block *b) {
  if (sarn_ts.sys_depth <= 0) return;
  sarn_sys_registry *r = registry_get();
  if (!r) {
    free(b);
    sarn_raise(SARN_ENOMEM, "the list of system blocks");
  }
  pthread_mutex_lock(&r->lock);
  // The counter wraps around (unsigned arithmetic); unwinds compare with it
  // modulo 2^32.
  r->counter = (int)((unsigned)r->counter + 1u);
  b->seq = r->counter;
  set_owner(b, r);
  b->next = r->head.next;  // old newest
  b->back = &r->head;
  r->head.next->back = b;
  r->head.next = b;
  pthread_mutex_unlock(&r->lock);
}

static void *sys_new(size_t size, int kind, uint64_t recorded) {
  sarn_sys_block *b = aligned_block(size);
  if (!b) sarn_raise(SARN_ENOMEM, "a system block of %zu bytes", size);
  b->next = b->back = nullptr;
  b->owner = nullptr;
  b->seq = 0;
  b->size = recorded;
  b->kind = kind;
  sys_register(b);
  return data_of(b);
}

void *sarn_sys_alloc(size_t size) { return sys_new(size, 0, size); }

void *sarn_sys_aligned(size_t size) { return sys_new(size, 1, size); }

void *sarn_sys_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size)
    sarn_raise(SARN_ENOMEM, "a system block of %zu x %zu bytes", count, size);
  size_t total = count * size;
  void *p = sys_new(total, 0, total);
  memset(p, 0, total);
  return p;
}

void *sarn_sys_realloc(void *block, size_t size) {
  if (!block) return sarn_sys_alloc(size);
  sarn_sys_block *old = header_of(block);
  sarn_sys_registry *r = owner_of(old);
  if (r) {
    pthread_mutex_lock(&r->lock);
    if (old->owner != r) {  // detached meanwhile
      pthread_mutex_unlock(&r->lock);
      r = nullptr;
    }
  }
  sarn_sys_block *b = aligned_block(size);
  if (!b) {
    if (r) pthread_mutex_unlock(&r->lock);
    sarn_raise(SARN_ENOMEM, "a system block of %zu bytes", size);
  }
  size_t keep = old->size < size ? (size_t)old->size : size;
  memcpy(b, old, SARN_SYS_HEADER + keep);
  b->size = size;
  if (r) {
    // Same sequence number and place in the list: point the neighbours here.
    b->next->back = b;
    b->back->next = b;
  }
  free(old);
  if (r) pthread_mutex_unlock(&r->lock);
  return data_of(b);
}

void sarn_sys_free(void *block) {
  if (!block) return;
  sarn_sys_block *b = header_of(block);
  sarn_sys_registry *r = owner_of(b);
  if (r) {
    pthread_mutex_lock(&r->lock);
    if (b->owner == r) {  // not detached meanwhile
      list_unlink(b);
      set_owner(b, nullptr);
    }
    pthread_mutex_unlock(&r->lock);
  }
  free(b);
}

void sarn_sys_region_begin(void) { sarn_ts.sys_depth++; }

void sarn_sys_region_end(void) {
  sarn_thread_state *ts = &sarn_ts;
  ts->sys_depth--;
  sarn_sys_registry *r = ts->sys_reg;
  if (!r || ts->sys_depth > 0) return;
  // The outermost region hands every registered block to its caller.
  pthread_mutex_lock(&r->lock);
  for (sarn_sys_block *b = r->head.next; b != &r->head;) {
    sarn_sys_block *older = b->next;
    b->next = b->back = nullptr;
    set_owner(b, nullptr);  // last: a thread that reads none sees the links cleared
    b = older;
  }
  r->head.next = r->head.back = &r->head;
  pthread_mutex_unlock(&r->lock);
}

int sarn_sys_region_depth(void) { return sarn_ts.sys_depth; }

int sarn_sys_mark(void) { return sarn_ts.sys_reg ? sarn_ts.sys_reg->counter : 0; }

void sarn_sys_unwind(int mark, int depth) {
  sarn_thread_state *ts = &sarn_ts;
  sarn_sys_registry *r = ts->sys_reg;
  if (r) {
    pthread_mutex_lock(&r->lock);
    while (r->head.next != &r->head && registered_after(r->head.next->seq, mark)) {
      sarn_sys_block *b = r->head.next;
      list_unlink(b);
      free(b);
    }
    pthread_mutex_unlock(&r->lock);
  }
  ts->sys_depth = depth;
}

}  // extern "C"
