// Symbolic preprocessing: the step table with its keep-or-clear decision,
// the rows of a step, the reducer search by divisibility masks with the
// recycling of the previous step's reducer rows, and the conversion of a
// symbolic row into a matrix row.
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_engine_impl.h"
#include "groebner/f4_scan_impl.h"
#include "groebner/tuning.h"

extern "C" {
// sym_preprocess reads this through a volatile access for each monomial it searches, so a value
// set between two searches takes effect at the second one.
SARN_EXPORT int sarn_f4_reducer_policy = 0;
}

namespace {

// Appends a row record to the reducer rows or the rows to reduce.
f4_symrow *append_row(f4_sym *s, int reducer, const f4_symrow &r) {
  // The list takes over r.columns, which release_columns later frees. The slot address is computed
  // after a possible growth, because resizing can move the array, and a returned pointer holds
  // only until the next append to the same list.
  f4_symrow **list = reducer ? &s->red : &s->low;
  uint32_t *count = reducer ? &s->nred : &s->nlow;
  uint32_t *cap = reducer ? &s->red_cap : &s->low_cap;
  if (*count == *cap) {
    const uint32_t c = *cap ? 2 * *cap : F4_LIST_FIRST_CAP;
    *list = resized(*list, c);
    *cap = c;
  }
  f4_symrow *dst = *list + (*count)++;
  *dst = r;
  return dst;
}

// p, of old elements, grown to n, the new ones zero.  The first array comes
// zero-filled from the allocator, which then writes no page the steps never
// use.
uint32_t *grown_zeroed(uint32_t *p, uint64_t old, uint64_t n) {
  if (old == 0) {
    uint32_t *q = (uint32_t *)f4_calloc(n, sizeof(uint32_t));
    f4_free(p);
    return q;
  }
  // Only the tail is cleared, so the existing history stays. Zero works as "no step" in stamp and
  // red_step because history is kept only while active, and sym_reset has raised step_no to at
  // least 2 by then.
  p = resized(p, n);
  memset(p + old, 0, (n - old) * sizeof(uint32_t));
  return p;
}

// Nulling each pointer marks the list as gone. A row whose columns were taken over by recycling
// also carries null here, so its list stays with the new owner.
void release_columns(f4_symrow *rows, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    f4_free(rows[i].columns);
    rows[i].columns = nullptr;
  }
}

// The basis position of the reducer of the monomial frow (mask fm) by
// sugar, or -1 when no basis lead divides it: among the divisors whose
// reducer row has the smallest sugar (the row m g of the monomial f has the
// sugar deg f + excess[g]), the one the policy chooses (see f4_sym.h).
inline int64_t divisor_by_sugar(const f4_polys *P, const f4_mon *frow, uint64_t fm, int L, int policy,
                                const int32_t *excess) {
  // The degree of f is common to all divisors, so comparing excess alone orders the sugars. The
  // whole basis is scanned under each policy, since a later divisor may have a smaller excess.
  // With excesses 3, 1, 1 at dividing positions 0, 1, 2, policy 0 gives 1, policy 1 gives 2, and
  // policy 2 gives 2 only if that polynomial has fewer terms than the one at 1.
  const uint32_t t = P->nbasis;
  int64_t best = -1;
  int32_t least = 0;
  for (uint32_t base = 0; base < t; base += F4_MASK_ROUND) {
    for (uint32_t bits = scan_candidates(P->basis_masks, base, t, fm); bits; bits &= bits - 1) {
      const uint32_t i = base + (uint32_t)__builtin_ctz(bits);
      if (!rows_divide(P->basis_leads + (uint64_t)i * L, frow, L)) continue;
      // The excess array is indexed by polynomial, not by basis position.
      const int32_t e = excess[P->basis[i]];
      if (best >= 0 && e > least) continue;
      if (best < 0 || e < least) {
        best = i;
        least = e;
      } else if (policy == 1 || (policy == 2 && P->terms[P->basis[i]] < P->terms[P->basis[best]])) {
        best = i;
      }
    }
  }
  return best;
}

}  // namespace

extern "C" {

void f4_sym_init(f4_sym *s, int nvars, int block, int record_mults, int recycling) {
  memset(s, 0, sizeof *s);
  s->step_no = 1;
  s->record_mults = record_mults;
  s->recycling = recycling;
  s->table = mht_new(nvars, 65536, nullptr, 1);
  s->table->block = block;
  // The step table is built on table A's multipliers. The hash subtraction in sym_preprocess mixes
  // hashes of both tables and depends on this.
  s->step = mht_new(nvars, 65536, s->table->mults, 0);
  s->step->block = block;
  sarn_arena_init(&s->arena, F4_ARENA_CHUNK);
  s->scratch = (f4_mon *)f4_alloc_aligned((uint64_t)s->table->row_len * sizeof(f4_mon));
  memset(s->scratch, 0, (uint64_t)s->table->row_len * sizeof(f4_mon));
}

void f4_sym_free(f4_sym *s) {
  release_columns(s->red, s->nred);
  release_columns(s->low, s->nlow);
  release_columns(s->kept, s->nkept);
  f4_free(s->red);
  f4_free(s->low);
  f4_free(s->kept);
  f4_free(s->scratch);
  f4_free(s->stamp);
  f4_free(s->touched);
  f4_free(s->red_step);
  f4_free(s->red_poly);
  f4_free(s->red_mult);
  f4_free(s->red_row);
  sarn_arena_clear(&s->arena);
  la_ws_free_zp32(&s->ws);
  mht_free(s->step);
  // Table A outlives this call: its pointer is saved across the memset and put back, so the caller
  // still has to dispose of it.
  mht *table = s->table;
  memset(s, 0, sizeof *s);
  s->table = table;
}

void f4_conv_scratch_free(f4_conv_scratch *sc) {
  f4_free(sc->cols);
  f4_free(sc->stream);
  memset(sc, 0, sizeof *sc);
}

// Called between steps. The arena reset ends the life of the streams sym_convert_row placed there,
// so the previous matrix rows must no longer be in use.
SARN_EXPORT int sym_reset(f4_sym *s) {
  sarn_arena_reset(&s->arena);
  bool keep = false;
  if (s->recycling) {
    s->total_nz += s->step_nz;
    s->total_recycled += s->step_recycled;
    if (s->skip > 0) {
      // The step table is cleared on this path too, but once the count reaches 0 the step becomes
      // active and records history, which the reset after it may keep.
      s->skip--;
    } else {
      bool may_keep = true;
      if (s->keeps > 0) {
        // The previous step kept the table: did recycling pay?
        if (F4_RECYCLE_MIN_SHARE * s->step_recycled < s->step_nz) {
          const uint32_t most = F4_RECYCLE_MAX_BACKOFF - 1;
          // The backoff grows by one up to F4_RECYCLE_MAX_BACKOFF, and the skip is 2^backoff - 1.
          // From backoff 1, a poor step gives backoff 2 and skip 3: this step and the next two run
          // inactive, and the third reset from now brings skip to 0 and turns history on again.
          s->backoff = (s->backoff < most ? s->backoff : most) + 1;
          s->skip = (1u << s->backoff) - 1;
          may_keep = false;
        } else {
          s->backoff = 0;
        }
      } else if (s->step_no == 1) {
        // The first step ran inactive and left no history, so keeping its table would gain
        // nothing.
        may_keep = false;
      }
      // A table far larger than what the step used is cleared.
      if (may_keep)
        keep = !(F4_KEEP_TABLE_FACTOR * (uint64_t)s->ntouched + F4_KEEP_TABLE_SLACK < s->step->count);
    }
    s->ntouched = 0;
    s->step_nz = 0;
    s->step_recycled = 0;
    s->step_no++;
  }
  release_columns(s->low, s->nlow);
  if (keep) {
    // The finished step's reducer rows become the recycling source, and the old kept array is
    // reused as the empty reducer list. Capacities must be swapped along with the pointers.
    f4_symrow *r = s->red;
    s->red = s->kept;
    s->kept = r;
    uint32_t c = s->nred;
    s->nred = s->nkept;
    s->nkept = c;
    c = s->red_cap;
    s->red_cap = s->kept_cap;
    s->kept_cap = c;
    s->nred = 0;
    s->nlow = 0;
    s->keeps++;
    s->active = 1;
  } else {
    // History is indexed by step-table position, and clearing the table gives those positions new
    // monomials. The old stamps must therefore go, and the count is read before mht_clear. The
    // other three arrays need no clearing, as they are read only after red_step matches.
    const uint32_t n = s->hist_cap < s->step->count ? s->hist_cap : s->step->count;
    if (n) {
      memset(s->stamp, 0, (uint64_t)n * sizeof(uint32_t));
      memset(s->red_step, 0, (uint64_t)n * sizeof(uint32_t));
    }
    mht_clear(s->step);
    release_columns(s->red, s->nred);
    s->nred = 0;
    s->nlow = 0;
    s->keeps = 0;
    s->active = s->recycling && s->skip == 0;
  }
  return s->active;
}

SARN_EXPORT void sym_touch(f4_sym *s, const uint32_t *cols, uint32_t n) {
  if (!s->active) return;
  mht *T = s->step;
  // The arrays follow the table's capacity, so any index in cols fits. This is why sym_touch has
  // to run after the insertion that produced the columns.
  if (s->hist_cap < T->capacity) {
    const uint64_t cap = T->capacity, old = s->hist_cap;
    s->stamp = grown_zeroed(s->stamp, old, cap);
    s->red_step = grown_zeroed(s->red_step, old, cap);
    s->red_poly = resized(s->red_poly, cap);
    s->red_mult = resized(s->red_mult, cap);
    s->red_row = resized(s->red_row, cap);
    s->hist_cap = (uint32_t)cap;
  }
  // Room is made for all n columns although repeats add nothing, so the loop below needs no bound
  // check.
  if ((uint64_t)s->touched_cap < (uint64_t)s->ntouched + n) {
    const uint64_t cap = 2 * ((uint64_t)s->ntouched + n + F4_TOUCHED_SLACK);
    s->touched = resized(s->touched, cap);
    s->touched_cap = (uint32_t)cap;
  }
  const uint32_t step = s->step_no;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t c = cols[i];
    // The stamp lets a monomial enter the touched list once per step. In a kept table the mark may
    // still hold the last step's value, so the first touch resets it to unseen and the monomial is
    // examined again.
    if (s->stamp[c] == step) continue;
    s->stamp[c] = step;
    T->marks[c] = F4_MARK_UNSEEN;
    s->touched[s->ntouched++] = c;
  }
}

SARN_EXPORT f4_symrow *sym_add_row(f4_sym *s, int reducer, uint32_t poly, const uint32_t *mons, uint32_t n,
                                   const f4_mon *mult_row, uint32_t mult_hash, uint32_t mult_index) {
  // An empty row still requests one entry, so the allocation is never of size zero.
  uint32_t *cols = (uint32_t *)f4_malloc((uint64_t)(n ? n : 1) * sizeof(uint32_t));
  mht_insert_product_row(s->step, s->table, mult_row, mult_hash, mons, n, cols);
  f4_symrow *r = append_row(s, reducer, {poly, mult_index, cols, n});
  sym_touch(s, cols, n);
  return r;
}

SARN_EXPORT void symbolic_preprocessing(f4_sym *s, const f4_polys *P) { sym_preprocess(s, P, nullptr); }

// A worklist loop: each reducer row added can bring new monomials, which are appended behind pos
// and examined later. It ends when no monomial is left that has not been visited.
void sym_preprocess(f4_sym *s, const f4_polys *P, const int32_t *excess) {
  const int L = s->table->row_len;
  const uint32_t t = P->nbasis;
  uint32_t pos = 0;
  for (;;) {
    // The touched list or the whole table, re-reading its length: rows added
    // on the way append their new monomials.
    uint32_t f;
    if (s->active) {
      if (pos >= s->ntouched) break;
      f = s->touched[pos++];
    } else {
      // The increment comes first, so index 0 of the step table is never examined.
      if (++pos >= s->step->count) break;
      f = pos;
    }
    mht *T = s->step;
    if (T->marks[f] != F4_MARK_UNSEEN) continue;
    // This pointer is fetched anew for each monomial because inserting a product can move the
    // table's rows. It must not be used after sym_add_row below.
    const f4_mon *frow = T->rows + (uint64_t)f * L;
    if (t == 0) {
      T->marks[f] = F4_MARK_NO_REDUCER;
      continue;
    }
    // The step table stores no masks, so the mask is computed here for each search.
    const uint64_t fm = f4_mon_divmask(T, frow);
    const int policy = *(volatile int *)&sarn_f4_reducer_policy;
    int64_t best = -1;
    if (excess) {
      best = divisor_by_sugar(P, frow, fm, L, policy, excess);
      goto chosen;
    }
    for (uint32_t base = 0; base < t; base += F4_MASK_ROUND) {
      for (uint32_t bits = scan_candidates(P->basis_masks, base, t, fm); bits; bits &= bits - 1) {
        const uint32_t i = base + (uint32_t)__builtin_ctz(bits);
        if (!rows_divide(P->basis_leads + (uint64_t)i * L, frow, L)) continue;
        // Only policy 0 can stop at the first hit. The others run through the whole basis, and the
        // strict comparison of policy 2 leaves the earlier element in place on a tie.
        if (policy == 0) {
          best = i;
          goto chosen;
        }
        if (policy == 1)
          best = i;
        else if (policy == 2)
          best = best < 0 || P->terms[P->basis[i]] < P->terms[P->basis[best]] ? i : best;
        else if (best < 0)
          best = i;
      }
    }
  chosen:
    if (best < 0) {
      T->marks[f] = F4_MARK_NO_REDUCER;
      continue;
    }
    const uint32_t g = P->basis[best];
    T->marks[f] = F4_MARK_REDUCER;
    // Recycled and newly built rows both count here, making step_nz the total against which
    // sym_reset weighs step_recycled.
    s->step_nz += P->terms[g];
    // The kept row is usable only if f's last reducer dates from the step just before, used the
    // same polynomial, and still has its columns.
    if (s->active && s->red_step[f] == s->step_no - 1 && s->red_poly[f] == g && s->red_row[f] < s->nkept &&
        s->kept[s->red_row[f]].columns) {
      // The same reducer served f in the previous step: take its row over.
      f4_symrow *k = s->kept + s->red_row[f];
      const f4_symrow r = {g, s->red_mult[f], k->columns, P->terms[g]};
      // Ownership of the columns moves to the new record. Without the null, the release at the end
      // would free a list still in use.
      k->columns = nullptr;
      append_row(s, 1, r);
      // A recycled row skips the product but not the touch: its monomials still need fresh marks
      // and their own reducer search.
      sym_touch(s, r.columns, r.terms);
      s->red_step[f] = s->step_no;
      s->red_row[f] = s->nred - 1;
      s->step_recycled += P->terms[g];
      continue;
    }
    const f4_mon *lead = P->basis_leads + (uint64_t)best * L;
    // The lead divides f, so no difference is negative: entries 2, 1 less 1, 1 leave 1, 0. The
    // hash follows by the same subtraction, modulo 2^32, without rehashing the row.
    for (int j = 0; j < L; j++) s->scratch[j] = (f4_mon)(frow[j] - lead[j]);
    const uint32_t mh = T->hashes[f] - s->table->hashes[P->mons[g][0]];
    const uint32_t mi = s->record_mults ? mht_insert_h(s->table, s->scratch, mh) : 0;
    sym_add_row(s, 1, g, P->mons[g], P->terms[g], s->scratch, mh, mi);
    if (s->active) {
      s->red_step[f] = s->step_no;
      s->red_poly[f] = g;
      s->red_mult[f] = mi;
      // The new row was just appended, so its position is the last one. The next step finds it
      // there after the lists are swapped.
      s->red_row[f] = s->nred - 1;
    }
  }
  // Kept rows that no monomial took over are freed once the walk is done; they serve for one step
  // only.
  release_columns(s->kept, s->nkept);
  s->nkept = 0;
}

SARN_EXPORT uint32_t *sym_convert_row(f4_row *out, const f4_symrow *row, const uint32_t *colnum, uint32_t npiv,
                                      uint32_t *coeffs, uint32_t runmin, f4_conv_scratch *sc, sarn_arena *arena,
                                      f4_stats *stats) {
  const uint32_t n = row->terms;
  if (n > sc->cap) {
    const uint64_t cap = 2 * (uint64_t)n + F4_SCRATCH_SLACK;
    f4_free(sc->cols);
    f4_free(sc->stream);
    // The old contents are not needed, so the buffers are replaced rather than resized. Pointers
    // and capacity are zeroed first, so the record never refers to freed memory if an allocation
    // does not return.
    sc->cols = nullptr;
    sc->stream = nullptr;
    sc->cap = 0;
    sc->cols = (uint32_t *)f4_malloc(cap * sizeof(uint32_t));
    sc->stream = (uint32_t *)f4_malloc((2 * cap + 4) * sizeof(uint32_t));
    sc->cap = (uint32_t)cap;
  }
  // The start is the smaller of npiv and the least column. With npiv 8, columns 12, 3, 9 give 3,
  // while 12, 9 give 8.
  uint32_t start = npiv;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t c = colnum[row->columns[i]];
    sc->cols[i] = c;
    if (c < start) start = c;
  }
  const uint32_t len = stream_build_zp32(sc->stream, sc->cols, n, runmin, stats ? &stats->run_columns : nullptr,
                                         stats ? &stats->literal_columns : nullptr);
  // The stream is built in scratch because its length is known only afterwards; the arena then
  // gets exactly len words.
  uint32_t *stream = (uint32_t *)sarn_arena_alloc(arena, (size_t)len * sizeof(uint32_t));
  memcpy(stream, sc->stream, (size_t)len * sizeof(uint32_t));
  out->terms = n;
  out->stream_len = len;
  out->stream = stream;
  out->coeffs = coeffs;
  // The lead is the column of the first term, which need not equal start; an empty row gets npiv
  // for both.
  out->lead = n ? sc->cols[0] : npiv;
  out->start = start;
  out->source = row->poly;
  out->mult = row->mult;
  // The returned list is scratch memory, overwritten by the next conversion that uses the same
  // record.
  return sc->cols;
}

}  // extern "C"
