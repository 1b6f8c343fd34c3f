// Internals of the packed systems and monomial sets, shared with the text
// readers: the probe and the comparator (not exported), the residue reduction
// of a 64-bit word, the largest vectors a heap block can hold, and a capped
// growth of scratch vectors.
#ifndef SARN_POLYS_IMPL_H
#define SARN_POLYS_IMPL_H

#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "runtime/sarn_state.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"
#include "types/polys.h"
#include "runtime/zp_mod.h"

// The context of cmp_drl: a list of rows of n entries each.
typedef struct sarn_drl_ctx {
  const int *rows;
  int n;
} sarn_drl_ctx;

extern "C" {
// The slot where the search for v stopped; *index is v's index, or -1 when v
// is absent (the slot is then where v would go).
uint64_t monset_probe(const monset *set, const int *v, int *index);
// -1, 0 or 1: rows a and b of the context in increasing degree reverse
// lexicographic order.
int cmp_drl(void *context, uint32_t a, uint32_t b);
}

namespace sarn {

// Entries of a vector whose buffer fits one heap block (a 32-bit length).
constexpr int64_t POLYS_MAX_I32 = (int64_t)(SARN_HEAP_MAX / 4);
constexpr int64_t POLYS_MAX_BZ = (int64_t)(SARN_HEAP_MAX / sizeof(bz));

// x mod p by the modulus's floor(2^64 / p): the quotient estimate from one
// multiply-high is at most one short, so one conditional subtraction ends it.
inline uint32_t zp32_reduce_u64(uint64_t x, const zp32_mod *m) {
  uint64_t q = (uint64_t)(((unsigned __int128)x * m->pinv) >> 64);
  uint64_t r = x - q * m->p;
  if (r >= m->p) r -= m->p;
  return (uint32_t)r;
}

// Makes room for `need` elements in a vector, doubling its capacity but never
// past `most` (need <= most, and `most` elements fit one heap block).  The
// elements themselves are neither initialised nor counted.
template <class V>
inline void vec_grow_capped(V *v, int64_t need, int64_t most) {
  using E = std::remove_pointer_t<decltype(v->data)>;
  if (v->alloc >= need) return;
  int64_t cap = 2 * (int64_t)v->alloc;
  if (cap < need) cap = need;
  if (cap < 16) cap = 16;
  if (cap > most) cap = most;
  v->data = (E *)vemo_realloc(v->data, (uint32_t)((uint64_t)v->alloc * sizeof(E)), (uint32_t)((uint64_t)cap * sizeof(E)),
                              sarn_ts.vemo_default_heap);
  v->alloc = (int)cap;
}

}  // namespace sarn

#endif
