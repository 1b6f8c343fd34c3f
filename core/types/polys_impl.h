// Internals of the packed systems and monomial sets, shared with the text
// readers: the probe and the comparator (not exported), the largest vectors a
// heap block can hold, and the growth of scratch vectors (the vectors'
// policy, vec_impl.h).  The residue reduction of a 64-bit word is the zp32
// element rule's (elem_impl.h).
#ifndef SARN_POLYS_IMPL_H
#define SARN_POLYS_IMPL_H

#include <stdint.h>
#include <string.h>

#include "runtime/sarn_sys.h"
#include "types/polys.h"
#include "types/vec_impl.h"

// The context of cmp_drl: a list of rows of n entries each.
typedef struct sarn_drl_ctx {
  const int *rows;
  int n;
} sarn_drl_ctx;

extern "C" {
// The slot where the search for v stopped; *index is v's index, or
// MONSET_ABSENT (the slot is then where v would go).
uint64_t monset_probe(const monset *set, const int *v, int *index);
// -1, 0 or 1: rows a and b of the context in increasing degree reverse
// lexicographic order.
int cmp_drl(void *context, uint32_t a, uint32_t b);
}

namespace sarn {

// Entries of a vector whose buffer fits one heap block (a 32-bit length).
constexpr int64_t POLYS_MAX_I32 = max_slots<int>();
constexpr int64_t POLYS_MAX_BZ = max_slots<bz>();

// Makes room for `need` elements in a vector: twice that many slots, but
// never more than `most` (need <= most, and `most` elements fit one heap
// block).  The elements themselves are neither initialised nor counted.
template <class V>
inline void vec_grow_capped(V *v, int64_t need, int64_t most) {
  vec_grow(v, need, most);
}

}  // namespace sarn

#endif
