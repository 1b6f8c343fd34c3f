// FLINT's blocks counted for the whole test process: a call that leaves the
// count changed has leaked (or freed twice).  Including this installs the
// counting allocator before the tests run.
#ifndef SARN_TESTS_FLINT_COUNT_H
#define SARN_TESTS_FLINT_COUNT_H

#include <flint/flint.h>
#include <stdlib.h>

inline long flint_live = 0;

inline void *count_malloc(size_t n) {
  void *p = malloc(n);
  if (p) flint_live++;
  return p;
}
inline void *count_calloc(size_t k, size_t n) {
  void *p = calloc(k, n);
  if (p) flint_live++;
  return p;
}
inline void *count_realloc(void *p, size_t n) {
  void *q = realloc(p, n);
  if (!p && q) flint_live++;
  return q;
}
inline void count_free(void *p) {
  if (p) flint_live--;
  free(p);
}
inline const bool flint_counting = [] {
  __flint_set_memory_functions(count_malloc, count_calloc, count_realloc, count_free);
  return true;
}();

#endif
