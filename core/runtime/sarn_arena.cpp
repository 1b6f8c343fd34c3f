// The chunked arena.
#include "runtime/sarn_arena.h"

#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/tuning.h"
#include "runtime/vemo_heap.h"

static void free_sys_block(void *block) { sarn_sys_free(block); }

// A chunk of `size` data bytes, of the kind the system-memory depth asks for.
static sarn_arena_chunk *new_chunk(uint64_t size) {
  sarn_arena_chunk *c;
  if (sarn_ts._sarn_sysmem_depth > 0) {
    c = (sarn_arena_chunk *)sarn_sys_alloc(sizeof *c);
    // The record must not leak when the data cannot be had.
    sarn_cleanup guard;
    sarn_cleanup_push(&guard, free_sys_block, c);
    c->data = (char *)sarn_sys_aligned(size);
    sarn_cleanup_pop(&guard);
    c->from_sys = 1;
  } else {
    // Heap blocks need no guard: the heap's marks reclaim them.
    c = (sarn_arena_chunk *)sarn_heap_alloc(sizeof *c);
    c->data = (char *)sarn_heap_alloc(size);
    c->from_sys = 0;
  }
  c->next = nullptr;
  c->size = size;
  c->used = 0;
  return c;
}

static void free_chunk(sarn_arena_chunk *c) {
  if (c->from_sys) {
    sarn_sys_free(c->data);
    sarn_sys_free(c);
  } else {
    vemo_heap *h = sarn_ts.vemo_default_heap;
    vemo_free(c->data, h);
    vemo_free(c, h);
  }
}

extern "C" {

void sarn_arena_init(sarn_arena *a, uint64_t chunk_size) {
  a->first = nullptr;
  a->current = nullptr;
  a->chunk_size = chunk_size ? chunk_size : SARN_ARENA_CHUNK;
}

void *sarn_arena_alloc(sarn_arena *a, size_t n) {
  // A request too large to round is clamped; the chunk allocator refuses it.
  const uint64_t g = sarn::ARENA_GRANULE;
  uint64_t need = n == 0 ? g : n > SIZE_MAX - (g - 1) ? (uint64_t)SIZE_MAX & ~(g - 1) : ((uint64_t)n + g - 1) & ~(g - 1);
  sarn_arena_chunk *c = a->current;
  if (c) {
    for (;;) {
      if (c->size - c->used >= need) {
        char *p = c->data + c->used;
        c->used += need;
        return p;
      }
      if (!c->next) break;
      c = c->next;
      c->used = 0;
      a->current = c;
    }
  }
  sarn_arena_chunk *fresh = new_chunk(need > a->chunk_size ? need : a->chunk_size);
  if (c) {
    fresh->next = c->next;
    c->next = fresh;
  } else {
    a->first = fresh;
  }
  a->current = fresh;
  fresh->used = need;
  return fresh->data;
}

void sarn_arena_reset(sarn_arena *a) {
  uint64_t kept = 0;
  sarn_arena_chunk **link = &a->first;
  while (sarn_arena_chunk *c = *link) {
    if (c->size > a->chunk_size || kept > SARN_ARENA_RETAIN) {
      *link = c->next;
      free_chunk(c);
    } else {
      c->used = 0;
      kept += c->size;
      link = &c->next;
    }
  }
  a->current = a->first;
}

void sarn_arena_clear(sarn_arena *a) {
  sarn_arena_chunk *c = a->first;
  while (c) {
    sarn_arena_chunk *next = c->next;
    free_chunk(c);
    c = next;
  }
  a->first = nullptr;
  a->current = nullptr;
}

}  // extern "C"
