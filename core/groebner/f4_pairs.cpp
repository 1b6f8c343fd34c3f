// Critical pairs: the update with the product criterion, the chain
// criterion and Gebauer-Moeller's M and F criteria, the selection of a
// step's pairs (by lcm degree, or by sugar), and the comparators.
#include <emmintrin.h>
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_engine_impl.h"
#include "groebner/f4_scan_impl.h"
#include "groebner/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"

namespace {

// Fills the F4_MASK_ROUND mask entries behind the last used one, both in the basis and in the
// accepted lcms. In the test (a & ~c) == 0 this value passes as a only when c is all ones too.
constexpr uint64_t ALL_ONES = ~(uint64_t)0;

// Bit 0 of every variable's field of the divisibility mask (the bits that
// mean "exponent >= 1"), or 0 when the masks cannot show coprimality.
uint64_t first_bits(int n) {
  // Beyond 64 variables the masks cover only the first 64, so a shared variable could go unseen;
  // callers must then compare exponents. The lower bound also keeps the division by n defined.
  if (n < 1 || n > 64) return 0;
  const int w = 64 / n;
  // Must match the field width of f4_mon_divmask: n = 5 gives 64 / 5 = 12, capped to 8, so bits 0,
  // 8, 16, 24 and 32; n = 10 gives 6-bit fields.
  const int b = w < 8 ? w : 8;
  uint64_t z = 0;
  for (int i = 0; i < n; i++) z |= (uint64_t)1 << (i * b);
  return z;
}

// Sum over the variables of max(a_v, b_v), and the lcm row into out (degree
// entry that sum).
uint32_t lcm_row(const f4_mon *a, const f4_mon *b, f4_mon *out, int L) {
  __m128i acc = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  for (int j = 0; j < L; j += 8) {
    // The signed 16-bit maximum is right because entries are at most 32767.
    __m128i m = _mm_max_epi16(scan_load8(a + j), scan_load8(b + j));
    // The degree entry is cleared so that the sum counts exponents alone. Exponents (2, 1) and (1,
    // 3) give (2, 3) and degree 5, not a maximum of the two degrees.
    if (j == 0) m = _mm_insert_epi16(m, 0, 0);
    _mm_storeu_si128((__m128i *)(out + j), m);
    // Multiplying by one adds neighbouring 16-bit entries into 32-bit lanes, so the degree cannot
    // wrap at 16 bits.
    acc = _mm_add_epi32(acc, _mm_madd_epi16(m, ones));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  const uint32_t d = (uint32_t)_mm_cvtsi128_si32(acc);
  // The stored degree is cut to 16 bits; only the returned value shows an overflow, which is why
  // update tests that one.
  out[0] = (f4_mon)d;
  return d;
}

// Whether some exponent of lcm equals neither that of a nor that of f.
bool exceeds_both(const f4_mon *lcm, const f4_mon *a, const f4_mon *f, int L) {
  // Called with a and f both dividing lcm, so an exponent equal to neither lies above both, and
  // lcm(a, f) is a proper divisor of lcm. For x^2 y^2 with a = x^2 and f = y, the exponent 2 of y
  // matches neither 0 nor 1: true.
  for (int j = 0; j < L; j += 8) {
    const __m128i l = scan_load8(lcm + j);
    const __m128i e = _mm_or_si128(_mm_cmpeq_epi16(l, scan_load8(a + j)), _mm_cmpeq_epi16(l, scan_load8(f + j)));
    int bits = _mm_movemask_epi8(e);
    if (j == 0) bits |= 3;  // the degree entry is no exponent
    if (bits != 0xFFFF) return true;
  }
  return false;
}

void push_pair(f4_pairs *q, uint32_t first, uint32_t second, uint32_t lcm, uint32_t degree, uint64_t mask) {
  // pairs and masks grow together: masks[i] is the divisibility mask of the lcm of pairs[i], and
  // whoever moves one must move the other.
  if (q->count == q->capacity) {
    const uint32_t cap = q->capacity ? 2 * q->capacity : F4_LIST_FIRST_CAP;
    q->pairs = resized(q->pairs, cap);
    q->masks = resized(q->masks, cap);
    q->capacity = cap;
  }
  q->pairs[q->count] = {first, second, lcm, degree};
  q->masks[q->count] = mask;
  q->count++;
}

// Room for t + 1 basis positions and as many accepted lcms.
void ws_reserve(f4_update_ws *w, uint32_t t, int L) {
  // acc_rows is sized as cap * L, so a new row length invalidates it; the zero capacity forces the
  // allocation below even for a small t.
  if (w->row_len != L) {
    f4_free(w->scratch[0]);
    f4_free(w->scratch[1]);
    w->scratch[0] = (f4_mon *)f4_malloc((uint64_t)L * sizeof(f4_mon));
    w->scratch[1] = (f4_mon *)f4_malloc((uint64_t)L * sizeof(f4_mon));
    f4_free(w->acc_rows);
    w->acc_rows = nullptr;
    w->cap = 0;
    w->row_len = L;
  }
  if (w->cap >= t + 1) return;
  const uint64_t cap = 2 * (uint64_t)t + F4_SCRATCH_SLACK;
  w->degree = resized(w->degree, cap);
  w->code = resized(w->code, cap);
  w->alive = resized(w->alive, cap);
  w->lcm_mask = resized(w->lcm_mask, cap);
  w->accepted_at = resized(w->accepted_at, cap);
  w->sorted = resized(w->sorted, cap);
  w->acc_rows = resized(w->acc_rows, cap * L);
  w->acc_masks = resized(w->acc_masks, cap + F4_MASK_ROUND);
  w->cap = (uint32_t)cap;
}

void basis_append(f4_polys *P, uint32_t k, uint64_t mask, const f4_mon *lead, int L) {
  const uint32_t t = P->nbasis + 1;
  // The capacity counts the padding entries behind the basis as well as the new element.
  if ((uint64_t)t + F4_MASK_ROUND + 1 > P->basis_cap) {
    const uint64_t cap = 2 * ((uint64_t)t + F4_MASK_ROUND + 1);
    P->basis = resized(P->basis, cap);
    P->basis_masks = resized(P->basis_masks, cap);
    P->basis_leads = resized(P->basis_leads, cap * L);
    P->basis_cap = (uint32_t)cap;
  }
  P->basis[t - 1] = k;
  P->basis_masks[t - 1] = mask;
  memcpy(P->basis_leads + (uint64_t)(t - 1) * L, lead, (uint64_t)L * sizeof(f4_mon));
  // The new element took the first padding entry, and a clean-up in update may have left old masks
  // behind the shortened basis, so the whole padding is written again.
  for (uint32_t j = 0; j < F4_MASK_ROUND; j++) P->basis_masks[t + j] = ALL_ONES;
  P->nbasis = t;
}

// The selection key of a pair: its lcm degree, or with the excesses of the
// run polynomials its sugar, the lcm degree plus the larger excess.
inline uint32_t pair_key(const f4_pair &pr, const int32_t *excess) {
  if (!excess) return pr.degree;
  const int32_t a = excess[pr.first], b = excess[pr.second];
  // With lcm degree 7 and excesses 0 and 2 the key is 9.
  return (uint32_t)((int32_t)pr.degree + (a > b ? a : b));
}

}  // namespace

extern "C" {

SARN_EXPORT int u32_asc_cmp(void *, uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// i and j are positions in the polynomial list; the lead is the first monomial of each, since
// terms are in decreasing order.
SARN_EXPORT int lead_asc_cmp(void *ctx, uint32_t i, uint32_t j) {
  const f4_lead_ctx *c = (const f4_lead_ctx *)ctx;
  const mht *A = c->table;
  return f4_mon_cmp(row_of(A, c->polys->mons[i][0]), row_of(A, c->polys->mons[j][0]), A->nvars, A->block);
}

SARN_EXPORT int pair_lcm_desc_cmp(void *ctx, uint32_t i, uint32_t j) {
  const f4_pair_ctx *c = (const f4_pair_ctx *)ctx;
  const uint32_t a = c->pairs[i].lcm, b = c->pairs[j].lcm;
  // The table holds each monomial once, so equal lcms have equal indices. Different indices never
  // compare equal, which puts pairs of one lcm next to each other, as f4_select_pairs needs.
  if (a == b) return 0;
  const mht *A = c->table;
  return -f4_mon_cmp(row_of(A, a), row_of(A, b), A->nvars, A->block);
}

void f4_polys_init(f4_polys *P, int L, int keep_redundant) {
  memset(P, 0, sizeof *P);
  P->keep_redundant = keep_redundant;
  P->basis_cap = F4_BASIS_FIRST_CAP;
  P->basis = (uint32_t *)f4_malloc(F4_BASIS_FIRST_CAP * sizeof(uint32_t));
  P->basis_masks = (uint64_t *)f4_malloc(F4_BASIS_FIRST_CAP * sizeof(uint64_t));
  P->basis_leads = (f4_mon *)f4_calloc((uint64_t)F4_BASIS_FIRST_CAP * L, sizeof(f4_mon));
  for (int j = 0; j < F4_MASK_ROUND; j++) P->basis_masks[j] = ALL_ONES;
}

uint32_t f4_polys_append(f4_polys *P, uint32_t terms, uint32_t *mons, uint32_t *coeffs) {
  if (P->count == P->capacity) {
    const uint32_t cap = P->capacity ? 2 * P->capacity : F4_POLYS_FIRST_CAP;
    P->terms = resized(P->terms, cap);
    P->mons = resized(P->mons, cap);
    P->coeffs = resized(P->coeffs, cap);
    P->redundant = resized(P->redundant, cap);
    P->capacity = cap;
  }
  // The two arrays are stored by pointer, not copied. The polynomial is not in the basis yet:
  // update decides that.
  const uint32_t k = P->count++;
  P->terms[k] = terms;
  P->mons[k] = mons;
  P->coeffs[k] = coeffs;
  P->redundant[k] = 0;
  return k;
}

void f4_polys_free(f4_polys *P, int free_mons) {
  // Coefficient arrays are released whatever the flag; monomial arrays only with free_mons,
  // otherwise they remain the caller's to release.
  for (uint32_t i = 0; i < P->count; i++) {
    f4_free(P->coeffs[i]);
    if (free_mons) f4_free(P->mons[i]);
  }
  f4_free(P->terms);
  f4_free(P->mons);
  f4_free(P->coeffs);
  f4_free(P->redundant);
  f4_free(P->basis);
  f4_free(P->basis_masks);
  f4_free(P->basis_leads);
  memset(P, 0, sizeof *P);
}

void f4_pairs_free(f4_pairs *q) {
  f4_free(q->pairs);
  f4_free(q->masks);
  memset(q, 0, sizeof *q);
}

void f4_update_ws_free(f4_update_ws *w) {
  f4_free(w->degree);
  f4_free(w->code);
  f4_free(w->alive);
  f4_free(w->lcm_mask);
  f4_free(w->accepted_at);
  f4_free(w->sorted);
  f4_free(w->acc_rows);
  f4_free(w->acc_masks);
  f4_free(w->old);
  f4_free(w->buckets);
  f4_free(w->scratch[0]);
  f4_free(w->scratch[1]);
  memset(w, 0, sizeof *w);
}

// Takes in polynomial k, already appended to P, with its lead in A, which must keep masks. Old
// pairs are thinned before new ones are pushed, so that only old ones are tested against f. The
// basis is compacted last, because the arrays of W are indexed by the positions it had on entry.
SARN_EXPORT void update(f4_polys *P, f4_pairs *Q, mht *A, f4_update_ws *W, uint32_t k) {
  const int L = A->row_len;
  const uint32_t t = P->nbasis;
  ws_reserve(W, t, L);
  const uint32_t lead_f = P->mons[k][0];
  f4_mon *f = W->scratch[0];
  // A copy, because inserting lcms into A may move its rows while f is still needed for the
  // clean-up and the append.
  memcpy(f, row_of(A, lead_f), (uint64_t)L * sizeof(f4_mon));
  const uint64_t mf = A->masks[lead_f];
  const uint32_t df = f[0];

  if (t > 0) {
    // The redundant newcomer: the first basis element whose lead divides
    // lead(f) makes the only pair, and f stays out of the basis.
    if (!P->keep_redundant) {
      const int64_t g = scan_first_divisor(P->basis_masks, P->basis_leads, t, f, mf, L);
      if (g >= 0) {
        // As the basis lead divides lead(f), their lcm is lead(f) itself, already in the table
        // with its mask and degree.
        push_pair(Q, P->basis[g], k, lead_f, df, mf);
        P->redundant[k] = 1;
        return;
      }
    }

    // Candidates: the lcm degree and the product criterion of each position.
    const uint64_t z = first_bits(A->nvars);
    uint32_t dmin = UINT32_MAX, dmax = 0;
    for (uint32_t i = 0; i < t; i++) {
      const f4_mon *g = P->basis_leads + (uint64_t)i * L;
      const uint64_t mg = P->basis_masks[i];
      W->alive[i] = 1;
      // Each field of a mask is a run of ones as long as the capped exponent, so OR gives the
      // maximum: 011 | 111 = 111 for exponents 2 and 3. This is the mask of the lcm without its
      // row.
      W->lcm_mask[i] = mf | mg;
      uint32_t d;
      if (z && (mf & mg & z) == 0) {
        W->code[i] = F4_COPRIME_BY_MASKS;
        d = df + g[0];
      } else {
        d = lcm_row(f, g, W->scratch[1], L);
        // The degrees add up exactly when no variable is shared: x^2 y and z^2 give 5 = 3 + 2, but
        // x^2 y and y z give 4. The coprime outcome arises here only when z is 0, as the masks
        // settle it otherwise.
        W->code[i] = d == df + g[0] ? F4_COPRIME_BY_EXPONENTS : F4_NOT_COPRIME;
      }
      // Raised while P, Q and A are still as they were on entry.
      if (d > F4_MAX_DEGREE) sarn_raise(SARN_EINPUT, "total degree exceeds the capacity of the exponent type");
      W->degree[i] = d;
      if (d < dmin) dmin = d;
      if (d > dmax) dmax = d;
    }

    // Chain criterion: old pairs whose lcm lead(f) divides, unless lcm(a, b)
    // is lcm(lead(a), lead(f)) or lcm(lead(b), lead(f)); from the last
    // collected to the first, a removed pair replaced by the last one.
    if (W->old_cap < Q->count) {
      W->old_cap = 2 * Q->count + F4_SCRATCH_SLACK;
      W->old = resized(W->old, W->old_cap);
    }
    uint32_t nold = 0;
    for (uint32_t j = 0; j < Q->count; j++)
      if ((mf & ~Q->masks[j]) == 0) W->old[nold++] = j;
    // Going backwards, the pair moved into slot j comes from behind it and was either examined
    // already or failed the mask test, so none is skipped and the smaller collected positions stay
    // valid.
    for (uint32_t r = nold; r-- > 0;) {
      const uint32_t j = W->old[r];
      const f4_pair pr = Q->pairs[j];
      // The criterion lets (a, f) and (b, f) stand in for (a, b). A redundant member is no longer
      // in the basis and forms no pair with f, so its pair must stay.
      if (P->redundant[pr.first] || P->redundant[pr.second]) continue;
      const f4_mon *l = row_of(A, pr.lcm);
      if (!rows_divide(f, l, L)) continue;
      // Both lcms must be proper divisors. If one equalled l, two pairs of the same lcm could each
      // be dropped on account of the other.
      if (exceeds_both(l, row_of(A, P->mons[pr.first][0]), f, L) &&
          exceeds_both(l, row_of(A, P->mons[pr.second][0]), f, L)) {
        Q->count--;
        Q->pairs[j] = Q->pairs[Q->count];
        Q->masks[j] = Q->masks[Q->count];
      }
    }

    // Candidates by increasing degree, coprime ones first, then basis order:
    // a stable counting sort on 2 (degree - dmin) + (not coprime).
    const uint32_t nb = 2 * (dmax - dmin + 1);
    if (W->bucket_cap < nb + 1) {
      W->bucket_cap = 2 * nb + F4_SCRATCH_SLACK;
      W->buckets = resized(W->buckets, W->bucket_cap);
    }
    uint32_t *cnt = W->buckets;
    memset(cnt, 0, (uint64_t)(nb + 1) * sizeof(uint32_t));
    // Counts go one bucket up, so that the running sums leave in cnt[key] the first position of
    // that key. With dmin = 4, a non-coprime candidate of degree 5 has key 3 and is counted in
    // cnt[4].
    for (uint32_t i = 0; i < t; i++) cnt[2 * (W->degree[i] - dmin) + (W->code[i] == F4_NOT_COPRIME) + 1]++;
    for (uint32_t b = 1; b <= nb; b++) cnt[b] += cnt[b - 1];
    for (uint32_t i = 0; i < t; i++) W->sorted[cnt[2 * (W->degree[i] - dmin) + (W->code[i] == F4_NOT_COPRIME)]++] = i;

    // M and F criteria: a candidate whose lcm an accepted lcm divides is
    // discarded; coprime candidates are accepted too.
    uint32_t nacc = 0;
    for (uint32_t j = 0; j < F4_MASK_ROUND; j++) W->acc_masks[j] = ALL_ONES;
    // A proper divisor has a smaller degree and so comes earlier. Among equal lcms the first one
    // wins, and a coprime one is ahead, so it removes the others without making a pair. For f = x
    // y, the leads x z and y z share the lcm x y z, and only the earlier survives.
    for (uint32_t r = 0; r < t; r++) {
      const uint32_t i = W->sorted[r];
      // Written straight into the next free row: acceptance keeps it by raising nacc, and a
      // rejected one is overwritten by the next candidate.
      f4_mon *cand = W->acc_rows + (uint64_t)nacc * L;
      lcm_row(f, P->basis_leads + (uint64_t)i * L, cand, L);
      const uint64_t m = W->lcm_mask[i];
      if (scan_first_divisor(W->acc_masks, W->acc_rows, nacc, cand, m, L) >= 0) {
        W->alive[i] = 0;
        continue;
      }
      W->accepted_at[i] = nacc;
      W->acc_masks[nacc] = m;
      nacc++;
      // The padding moves up by one entry, so only its new last entry needs writing.
      W->acc_masks[nacc + F4_MASK_ROUND - 1] = ALL_ONES;
    }

    // New pairs of the surviving non-coprime candidates, in basis order.
    mht_reserve(A, t + 1);
    for (uint32_t i = 0; i < t; i++) {
      // alive is tested first because accepted_at is set for accepted candidates only.
      if (!W->alive[i] || W->code[i] != F4_NOT_COPRIME) continue;
      const uint32_t idx = mht_insert(A, W->acc_rows + (uint64_t)W->accepted_at[i] * L);
      push_pair(Q, P->basis[i], k, idx, W->degree[i], A->masks[idx]);
    }

    // Basis clean-up: elements whose lead lead(f) divides leave the basis.
    if (!P->keep_redundant) {
      uint32_t kept = 0;
      for (uint32_t i = 0; i < t; i++) {
        const f4_mon *g = P->basis_leads + (uint64_t)i * L;
        if ((mf & ~P->basis_masks[i]) == 0 && rows_divide(f, g, L)) {
          // The polynomial itself stays in P, since pairs refer to it by its index.
          P->redundant[P->basis[i]] = 1;
          continue;
        }
        if (kept != i) {
          P->basis[kept] = P->basis[i];
          P->basis_masks[kept] = P->basis_masks[i];
          memcpy(P->basis_leads + (uint64_t)kept * L, g, (uint64_t)L * sizeof(f4_mon));
        }
        kept++;
      }
      P->nbasis = kept;
    }
  }
  // Also reached with an empty basis, where the first polynomial enters without any pair.
  basis_append(P, k, mf, f, L);
}

// Moves all pairs of the smallest key out of Q and into S->rows, grouped by lcm, and returns that
// key. An empty Q gives UINT32_MAX, with no pairs and no rows.
uint32_t f4_select_pairs(f4_pairs *Q, const f4_polys *P, const mht *A, f4_selection *S) {
  const int32_t *e = S->excess;
  uint32_t d = UINT32_MAX;
  for (uint32_t j = 0; j < Q->count; j++) {
    const uint32_t k = pair_key(Q->pairs[j], e);
    if (k < d) d = k;
  }
  if (S->idx_cap < Q->count) {
    S->idx_cap = 2 * Q->count + F4_SCRATCH_SLACK;
    S->idx = resized(S->idx, S->idx_cap);
  }
  uint32_t n = 0;
  for (uint32_t j = 0; j < Q->count; j++)
    if (pair_key(Q->pairs[j], e) == d) S->idx[n++] = j;
  f4_pair_ctx ctx = {A, P, Q->pairs};
  sarn_msort_u32(S->idx, n, pair_lcm_desc_cmp, &ctx);
  // Each group starts again at the front of members, so two entries per selected pair are enough
  // even if all share one lcm.
  if (S->members_cap < 2 * n) {
    S->members_cap = 4 * n + F4_SCRATCH_SLACK;
    S->members = resized(S->members, S->members_cap);
  }
  S->count = 0;
  for (uint32_t s = 0; s < n;) {
    const uint32_t lcm = Q->pairs[S->idx[s]].lcm;
    uint32_t e = s, nm = 0;
    while (e < n && Q->pairs[S->idx[e]].lcm == lcm) {
      S->members[nm++] = Q->pairs[S->idx[e]].first;
      S->members[nm++] = Q->pairs[S->idx[e]].second;
      e++;
    }
    // Sorting brings repeats together: pairs (1, 4), (2, 4) and (1, 2) of one lcm give 1 1 2 2 4
    // 4, hence the three rows 1, 2 and 4.
    sarn_msort_u32(S->members, nm, u32_asc_cmp, nullptr);
    uint32_t u = 0;
    for (uint32_t j = 0; j < nm; j++)
      if (u == 0 || S->members[j] != S->members[u - 1]) S->members[u++] = S->members[j];
    // One row per lcm is flagged, the member with the fewest terms; on a tie the smallest index
    // wins, as with 9, 4, 4 terms, where the second is taken.
    uint32_t red = 0;
    for (uint32_t j = 1; j < u; j++)
      if (P->terms[S->members[j]] < P->terms[S->members[red]]) red = j;
    if (S->cap < S->count + u) {
      S->cap = 2 * (S->count + u) + F4_SCRATCH_SLACK;
      S->rows = resized(S->rows, S->cap);
    }
    for (uint32_t j = 0; j < u; j++) S->rows[S->count++] = {lcm, S->members[j], j == red ? 1u : 0u};
    s = e;
  }
  // Removal waits until here because idx holds positions in Q->pairs. The remaining pairs keep
  // their order.
  uint32_t kept = 0;
  for (uint32_t j = 0; j < Q->count; j++) {
    if (pair_key(Q->pairs[j], e) == d) continue;
    Q->pairs[kept] = Q->pairs[j];
    Q->masks[kept] = Q->masks[j];
    kept++;
  }
  S->npairs = n;
  Q->count = kept;
  return d;
}

// Once excess is allocated, f4_select_pairs chooses by sugar, so every polynomial named in a pair
// must have been noted here.
void f4_note_sugar(f4_selection *S, const f4_polys *P, const mht *A, uint32_t first, uint32_t end, uint32_t floor) {
  if (S->excess_cap < end) {
    S->excess_cap = 2 * end + F4_SCRATCH_SLACK;
    S->excess = resized(S->excess, S->excess_cap);
  }
  for (uint32_t k = first; k < end; k++) {
    uint32_t s = floor;
    // All terms are read because under the two-block order a later term may have a higher degree
    // than the lead. Degrees 4, 5, 3 with floor 6 give sugar 6 and excess 2. The lead is included,
    // so the excess is not negative.
    for (uint32_t t = 0; t < P->terms[k]; t++)
      if (row_of(A, P->mons[k][t])[0] > s) s = row_of(A, P->mons[k][t])[0];
    S->excess[k] = (int32_t)s - (int32_t)row_of(A, P->mons[k][0])[0];
  }
}

void f4_selection_free(f4_selection *S) {
  f4_free(S->rows);
  f4_free(S->idx);
  f4_free(S->members);
  f4_free(S->excess);
  memset(S, 0, sizeof *S);
}

}  // extern "C"
