// System blocks with their per-thread registry, the heap entry points with
// their limits, and the small services of the error path.
#include "runtime/sarn_sys.h"

#include <mpfr.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys_impl.h"
#include "runtime/tuning.h"

#if defined(__SANITIZE_ADDRESS__)
#define SYS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYS_ASAN 1
#endif
#endif
#ifdef SYS_ASAN
#include <sanitizer/asan_interface.h>
#endif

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
//
// A block is the 64-byte header followed by the data, the header on a 64-byte
// boundary.  A zero-filled block of at least sarn::SYS_MAP_MIN bytes (header
// included) is an anonymous mapping with the header at the start of its first
// page; the others come from posix_memalign.  The system hands out a fresh
// mapping's pages zeroed when they are first touched, so a large zero-filled
// block is not cleared by hand: the part of it the caller never uses is
// neither written nor made resident.  A mapped block resized to a size still
// that large stays a mapping (mremap moves its pages).
//
// Mappings given back are kept in a process-wide cache for the next large
// zero-filled blocks, so that a computation run again finds its pages
// resident instead of having the system fault them in anew.  A block taken
// from the cache is cleared page by page (zero_pages).  Blocks whose contents
// are undefined stay with the C library's allocator: they need no clearing,
// and that allocator sizes the memory it keeps between runs (for every other
// block of the library too) after the large blocks it saw freed.

namespace {

// The header as this file sees it: after the public record, the length of
// the mapping the block lives in (0: a block of posix_memalign).
struct sys_header {
  sarn_sys_block pub;
  uint64_t map_len;
};

// The kept mappings, oldest first, each with its whole length.
struct map_cache {
  pthread_mutex_t lock;
  int count;
  uint64_t bytes;
  void *addr[sarn::SYS_CACHE_BLOCKS];
  size_t len[sarn::SYS_CACHE_BLOCKS];
};

map_cache cache = {PTHREAD_MUTEX_INITIALIZER, 0, 0, {}, {}};

}  // namespace

static_assert(sizeof(sys_header) <= SARN_SYS_HEADER, "system block header exceeds 64 bytes");

// Under AddressSanitizer a mapping is poisoned beyond its block's data and
// wholly while it sits in the cache, so that overruns and uses after free
// are reported as for the C library's blocks.
#ifdef SYS_ASAN
static inline void poison(void *p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
static inline void unpoison(void *p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
static inline void poison(void *, size_t) {}
static inline void unpoison(void *, size_t) {}
#endif

static inline sarn_sys_block *header_of(void *data) {
  return (sarn_sys_block *)((char *)data - SARN_SYS_HEADER);
}

static inline void *data_of(sarn_sys_block *b) { return (char *)b + SARN_SYS_HEADER; }

static inline uint64_t &map_len(sarn_sys_block *b) { return ((sys_header *)b)->map_len; }

static inline size_t page_size(void) { return (size_t)sysconf(_SC_PAGESIZE); }

// Total bytes of a block of `size` data bytes; 0 on overflow.
static inline size_t sys_total(size_t size) {
  if (size > SIZE_MAX - SARN_SYS_HEADER - 1) return 0;
  return size + (size ? SARN_SYS_HEADER : SARN_SYS_HEADER + 1);
}

// `total` rounded up to whole pages; 0 on overflow.
static inline size_t page_round(size_t total) {
  const size_t ps = page_size();
  if (total > SIZE_MAX - (ps - 1)) return 0;
  return (total + ps - 1) & ~(ps - 1);
}

// Poisons what lies beyond the data of a mapped block of `total` bytes.
static inline void poison_tail(char *p, size_t total, size_t len) { poison(p + total, len - total); }

// Takes the smallest kept mapping of at least `want` bytes that is at most
// sarn::SYS_CACHE_FIT times that long; null when none fits.
static char *cache_take(size_t want, size_t *len) {
  pthread_mutex_lock(&cache.lock);
  int best = -1;
  for (int i = 0; i < cache.count; i++)
    if (cache.len[i] >= want && cache.len[i] / sarn::SYS_CACHE_FIT <= want &&
        (best < 0 || cache.len[i] < cache.len[best]))
      best = i;
  char *p = nullptr;
  if (best >= 0) {
    p = (char *)cache.addr[best];
    *len = cache.len[best];
    cache.bytes -= cache.len[best];
    for (int i = best; i + 1 < cache.count; i++) {
      cache.addr[i] = cache.addr[i + 1];
      cache.len[i] = cache.len[i + 1];
    }
    cache.count--;
  }
  pthread_mutex_unlock(&cache.lock);
  if (p) unpoison(p, *len);
  return p;
}

static void unmap(void *p, size_t len) {
  unpoison(p, len);
  munmap(p, len);
}

// Keeps a mapping given back, the oldest kept ones making room; one longer
// than sarn::SYS_CACHE_BLOCK_MAX goes back to the system.
static void cache_put(void *p, size_t len) {
  if (len > sarn::SYS_CACHE_BLOCK_MAX) {
    unmap(p, len);
    return;
  }
  poison(p, len);
  void *drop[sarn::SYS_CACHE_BLOCKS];
  size_t drop_len[sarn::SYS_CACHE_BLOCKS];
  int ndrop = 0;
  pthread_mutex_lock(&cache.lock);
  while (ndrop < cache.count &&
         (cache.count - ndrop == sarn::SYS_CACHE_BLOCKS || cache.bytes + len > sarn::SYS_CACHE_BYTES)) {
    drop[ndrop] = cache.addr[ndrop];
    drop_len[ndrop] = cache.len[ndrop];
    cache.bytes -= cache.len[ndrop];
    ndrop++;
  }
  for (int i = ndrop; i < cache.count; i++) {
    cache.addr[i - ndrop] = cache.addr[i];
    cache.len[i - ndrop] = cache.len[i];
  }
  cache.count -= ndrop;
  cache.addr[cache.count] = p;
  cache.len[cache.count] = len;
  cache.count++;
  cache.bytes += len;
  pthread_mutex_unlock(&cache.lock);
  for (int i = 0; i < ndrop; i++) unmap(drop[i], drop_len[i]);
}

// Gives every kept mapping back to the system; false when none was kept.
static bool cache_drop(void) {
  pthread_mutex_lock(&cache.lock);
  const int n = cache.count;
  void *addr[sarn::SYS_CACHE_BLOCKS];
  size_t len[sarn::SYS_CACHE_BLOCKS];
  for (int i = 0; i < n; i++) {
    addr[i] = cache.addr[i];
    len[i] = cache.len[i];
  }
  cache.count = 0;
  cache.bytes = 0;
  pthread_mutex_unlock(&cache.lock);
  for (int i = 0; i < n; i++) unmap(addr[i], len[i]);
  return n > 0;
}

void sarn_sys_cache_drop(void) { cache_drop(); }

// A fresh mapping of len bytes; null when the system refuses it even after
// the kept mappings were given back.
static char *map_fresh(size_t len) {
  for (;;) {
    void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      unpoison(p, len);
      return (char *)p;
    }
    if (!cache_drop()) return nullptr;
  }
}

// The mapping p of len bytes made want bytes long, maybe moved; null, p
// untouched, when the system refuses even after the kept mappings were given
// back.
static char *map_resize(char *p, size_t len, size_t want) {
  unpoison(p, len);
  for (;;) {
    void *q = mremap(p, len, want, MREMAP_MAYMOVE);
    if (q != MAP_FAILED) return (char *)q;
    if (!cache_drop()) return nullptr;
  }
}

// Makes bytes [from, to) of a mapping read as zero, both ends on page
// boundaries: a resident page is cleared by hand, the others are dropped (the
// system gives them back zeroed when they are touched), so that pages no run
// used stay untouched.  The residency the system reports only chooses the
// cheaper way: both give zeros, so a page whose state changes meanwhile (or
// was swapped out) still reads as zero.
static void zero_pages(char *base, size_t from, size_t to) {
  const size_t ps = page_size();
  unsigned char resident[sarn::SYS_ZERO_BATCH];
  while (from < to) {
    size_t n = (to - from) / ps;
    if (n > sizeof resident) n = sizeof resident;
    char *const first = base + from;
    if (mincore(first, n * ps, resident) != 0) {
      memset(first, 0, n * ps);
    } else {
      for (size_t i = 0; i < n;) {
        const int r = resident[i] & 1;
        size_t j = i + 1;
        while (j < n && (resident[j] & 1) == r) j++;
        char *p = first + i * ps;
        if (r || madvise(p, (j - i) * ps, MADV_DONTNEED) != 0) memset(p, 0, (j - i) * ps);
        i = j;
      }
    }
    from += n * ps;
  }
}

// A block for `size` data bytes, its data zeroed when asked; null when the
// system refuses.
static sarn_sys_block *new_block(size_t size, bool zeroed) {
  const size_t total = sys_total(size);
  if (total == 0) return nullptr;
  if (zeroed && total >= sarn::SYS_MAP_MIN) {
    const size_t want = page_round(total);
    if (want == 0) return nullptr;
    size_t len = 0;
    char *p = cache_take(want, &len);
    if (p) {
      // A kept mapping: the first page holds the header; the data reach no
      // further than `want`.
      const size_t ps = page_size();
      memset(p + SARN_SYS_HEADER, 0, ps - SARN_SYS_HEADER);
      zero_pages(p, ps, want);
    } else {
      len = want;
      p = map_fresh(len);
    }
    if (p) {
      poison_tail(p, total, len);
      sarn_sys_block *b = (sarn_sys_block *)p;
      map_len(b) = len;
      return b;
    }
    // No mapping to be had: the C library's allocator may still have room.
  }
  void *p = nullptr;
  if (posix_memalign(&p, 64, total) != 0) return nullptr;
  sarn_sys_block *b = (sarn_sys_block *)p;
  map_len(b) = 0;
  if (zeroed) memset(data_of(b), 0, size);
  return b;
}

// Gives a block's memory back.
static void release(sarn_sys_block *b) {
  if (map_len(b))
    cache_put(b, map_len(b));
  else
    free(b);
}

// The block `old` resized for `size` data bytes, with its header and the
// bytes both sizes have; `old` is released unless it is the answer.  Null,
// `old` untouched, when the system refuses.
static sarn_sys_block *resized_block(sarn_sys_block *old, size_t size) {
  const size_t total = sys_total(size);
  if (total == 0) return nullptr;
  const size_t len = map_len(old);
  if (len && total >= sarn::SYS_MAP_MIN) {
    // A mapping stays one: the system moves its pages, nothing is copied.
    const size_t want = page_round(total);
    if (want == 0) return nullptr;
    char *p = want == len ? (char *)old : map_resize((char *)old, len, want);
    if (p) {
      unpoison(p, total);
      poison_tail(p, total, want);
      sarn_sys_block *b = (sarn_sys_block *)p;
      map_len(b) = want;
      return b;
    }
    poison_tail((char *)old, sys_total(old->size), len);
    // Refused: a block elsewhere, the bytes copied, may still be had.
  }
  sarn_sys_block *b = new_block(size, false);
  if (!b) return nullptr;
  const uint64_t keep_len = map_len(b);
  const size_t keep = old->size < size ? (size_t)old->size : size;
  memcpy(b, old, SARN_SYS_HEADER + keep);
  map_len(b) = keep_len;
  release(old);
  return b;
}

// Registries of ended threads, for reuse.  A block may still hold a stale
// pointer to a registry (read without the lock just before its thread
// detached it), so registries are recycled, never freed; every user of
// such a pointer locks and asks again.
static pthread_mutex_t spare_lock = PTHREAD_MUTEX_INITIALIZER;
static sarn_sys_registry *spare_registries = nullptr;
// Registries of threads that ended inside a region, still holding blocks:
// kept here for those blocks, never reused.
static sarn_sys_registry *retired_registries = nullptr;
static pthread_key_t registry_key;
static pthread_once_t registry_key_once = PTHREAD_ONCE_INIT;
static bool registry_key_ok = false;

// At a thread's end: an empty registry goes to the spare list; one that
// still holds blocks (the thread ended inside a region) is retired with
// them.
static void registry_exit(void *p) {
  sarn_sys_registry *r = (sarn_sys_registry *)p;
  if (sarn_ts.sys_reg == r) sarn_ts.sys_reg = nullptr;
  pthread_mutex_lock(&r->lock);
  const bool empty = r->head.next == &r->head;
  pthread_mutex_unlock(&r->lock);
  sarn_sys_registry **list = empty ? &spare_registries : &retired_registries;
  pthread_mutex_lock(&spare_lock);
  r->spare = *list;
  *list = r;
  pthread_mutex_unlock(&spare_lock);
}

static void make_registry_key(void) { registry_key_ok = pthread_key_create(&registry_key, registry_exit) == 0; }

static sarn_sys_registry *registry_get(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (!ts->sys_reg) {
    pthread_mutex_lock(&spare_lock);
    sarn_sys_registry *r = spare_registries;
    if (r) spare_registries = r->spare;
    pthread_mutex_unlock(&spare_lock);
    if (!r) {
      r = (sarn_sys_registry *)malloc(sizeof *r);
      if (!r) return nullptr;
      pthread_mutex_init(&r->lock, nullptr);
      memset(&r->head, 0, sizeof r->head);
      r->head.next = &r->head;
      r->head.back = &r->head;
      r->head.owner = r;
      r->head.seq = 0;
    }
    // A fresh thread's marks start from 0: the counter starts there too.
    pthread_mutex_lock(&r->lock);
    r->counter = 0;
    pthread_mutex_unlock(&r->lock);
    r->spare = nullptr;
    pthread_once(&registry_key_once, make_registry_key);
    if (registry_key_ok) pthread_setspecific(registry_key, r);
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
    release(b);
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

// A block of `size` data bytes, zero-filled when asked, registered when a
// region is open.
static void *sys_new(size_t size, int kind, bool zeroed) {
  sarn_sys_block *b = new_block(size, zeroed);
  if (!b) sarn_raise(SARN_ENOMEM, "a system block of %zu bytes", size);
  b->next = b->back = nullptr;
  b->owner = nullptr;
  b->seq = 0;
  b->size = size;
  b->kind = kind;
  sys_register(b);
  return data_of(b);
}

void *sarn_sys_alloc(size_t size) { return sys_new(size, 0, false); }

void *sarn_sys_aligned(size_t size) { return sys_new(size, 1, false); }

void *sarn_sys_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size)
    sarn_raise(SARN_ENOMEM, "a system block of %zu x %zu bytes", count, size);
  return sys_new(count * size, 0, true);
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
  sarn_sys_block *b = resized_block(old, size);
  if (!b) {
    if (r) pthread_mutex_unlock(&r->lock);
    sarn_raise(SARN_ENOMEM, "a system block of %zu bytes", size);
  }
  b->size = size;
  if (r) {
    // Same sequence number and place in the list: point the neighbours here.
    b->next->back = b;
    b->back->next = b;
  }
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
  release(b);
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
      release(b);
    }
    pthread_mutex_unlock(&r->lock);
  }
  ts->sys_depth = depth;
}

}  // extern "C"
