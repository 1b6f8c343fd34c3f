// The allocation rule of the Gröbner-basis code.
#include "groebner/f4_alloc_impl.h"

#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"

extern "C" {

// Sends each allocation, resize and release to system blocks or to the thread's default heap by
// the depth at that very call, and since no block records its origin, the depth must be on the
// same side of 1 when the block is resized or freed.
int f4_on_system_blocks(void) { return sarn_ts._sarn_sysmem_depth >= 1; }

void *f4_malloc(uint64_t size) {
  return f4_on_system_blocks() ? sarn_sys_alloc(size) : sarn_heap_alloc(size);
}

void *f4_calloc(uint64_t n, uint64_t size) {
  // Dividing avoids overflow in the test itself: with size 8, n = 2^61 is refused.
  if (size != 0 && n > UINT64_MAX / size)
    sarn_raise(SARN_ENOMEM, "f4: %zu x %zu bytes", (size_t)n, (size_t)size);
  if (f4_on_system_blocks()) return sarn_sys_calloc(n, size);
  void *p = sarn_heap_alloc(n * size);
  memset(p, 0, n * size);
  return p;
}

void *f4_realloc(void *block, uint64_t size) {
  if (f4_on_system_blocks()) return sarn_sys_realloc(block, size);
  return block ? sarn_heap_realloc(block, size) : sarn_heap_alloc(size);
}

void f4_free(void *block) {
  if (!block) return;
  if (f4_on_system_blocks())
    sarn_sys_free(block);
  else
    vemo_free(block, sarn_default_heap());
}

void *f4_alloc_aligned(uint64_t size) {
  return f4_on_system_blocks() ? sarn_sys_aligned(size) : sarn_heap_alloc(size);
}

}  // extern "C"
