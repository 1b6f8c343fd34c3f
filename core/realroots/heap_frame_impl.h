// The heap frame of a routine of the real-root units: the calling thread's
// default heap is marked on entry; on exit what the routine left unrooted
// is collected and the mark dropped.  Internal: nothing here is exported.
#ifndef SARN_REALROOTS_HEAP_FRAME_IMPL_H
#define SARN_REALROOTS_HEAP_FRAME_IMPL_H

#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

namespace sarn::realroots {

inline vemo_heap *open_frame() {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  return h;
}

inline void close_frame(vemo_heap *h) {
  collecte_heap(h);
  unmark_heap(h);
}

}  // namespace sarn::realroots

#endif
