// Release of an F4 trace.
#include "groebner/f4_trace.h"

#include "groebner/f4_alloc_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"

extern "C" {

// Frees from the inside out: blocks reached through an array go before the array. The caller's
// pointer is left dangling, so gb_f4c_zp32_learn_at nulls obj->trace right after the call.
void f4_trace_free_zp32(f4_trace *tr) {
  if (!tr) return;
  // The trace's blocks are system blocks: free them on that side of the rule.
  sarn_sysmem_begin();
  for (uint32_t s = 0; s < tr->nsteps; s++) {
    f4_trace_step *st = tr->steps + s;
    f4_free(st->red_sources);
    f4_free(st->red_mults);
    f4_free(st->row_sources);
    f4_free(st->row_mults);
    f4_free(st->new_leads);
    f4_free(st->column_mons);
    // The three counts can be non-zero for a step whose matrix was not stored; the flag keeps the
    // loops from indexing absent arrays.
    if (st->rows_stored) {
      for (uint32_t i = 0; i < st->nred; i++) f4_free(st->stored_reducers[i].stream);
      for (uint32_t i = 0; i < st->nlow; i++) f4_free(st->stored_rows[i].stream);
      for (uint32_t i = 0; i < st->nnew; i++) f4_free(st->stored_supports[i]);
    }
    f4_free(st->stored_reducers);
    f4_free(st->stored_rows);
    f4_free(st->stored_leads);
    f4_free(st->stored_supports);
  }
  f4_free(tr->steps);
  if (tr->mons)
    for (uint32_t i = 0; i < tr->npolys; i++) f4_free(tr->mons[i]);
  f4_free(tr->mons);
  f4_free(tr->terms);
  f4_free(tr->last_use);
  // Bounded by ninputs, not nparticipating, because the lists are indexed by input.
  if (tr->kept_positions)
    for (uint32_t i = 0; i < tr->ninputs; i++) f4_free(tr->kept_positions[i]);
  f4_free(tr->kept_positions);
  f4_free(tr->kept_counts);
  f4_free(tr->input_of);
  f4_free(tr->outputs);
  mht_free(tr->table);
  f4_free(tr);
  // The trace struct is a system block too, so the bracket closes after it.
  sarn_sysmem_end();
}

}  // extern "C"
