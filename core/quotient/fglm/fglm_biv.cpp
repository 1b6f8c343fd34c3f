// The bivariate pass of an FGLM run, its kept chains, the characteristic
// polynomial and the run's statistics and report (quotient/fglm.h).
// Compiled three times (quotient/lanes_units_impl.h); every definition here is
// static or in the build's namespace, the entries carry the build's suffix.
// The run's internal operations come from the table of the same build
// (quotient/fglm_impl.h); the chain echelon through its public entries.
//
// Memory: every block follows the allocation rule of groebner/f4_alloc_impl.h
// at the moment it is made or released.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "quotient/chiech.h"
#include "quotient/fglm.h"
#include "quotient/fglm_impl.h"
#include "quotient/lanes_units_impl.h"
#include "quotient/tuning.h"
#include "runtime/sarn_sort.h"

#include "quotient/fglm_ns_impl.h"

namespace FG_NS {
namespace {

// Also the start value of the minimum search in level_starts, so it must compare greater than
// every column number.
constexpr uint32_t kNone = FGLM_NO_POSITION;
constexpr int kMaxLanes = 8;

// The route bytes come from a zeroing allocation, so ROUTE_ALONG must stay 0 to be the default,
// and both values must fit in one byte for the memset calls in bivariate.
enum route { ROUTE_ALONG = 0, ROUTE_ACROSS = 1 };
// Compared with run->mode after the cost model has run; MODE_COST matches neither override and
// leaves the model's choice standing.
enum mode { MODE_COST = 0, MODE_ALONG = 1, MODE_ACROSS = 2 };

inline const fglm_unit_ops *units() { return QB_ENTRY(fglm_zp32_units)(); }
inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The buffers of one pass, shared by its variables.
struct biv_shared {
  uint32_t *one;    // D: the vector of 1
  uint64_t *lanes;  // D x 8: the elimination's lane area
  uint32_t *rel;    // D + 1: the relation of the last dependency
  uint32_t *block;  // 8 x D: vectors to eliminate
  // Pointer l is fixed on row l of block, so copying vectors into block is all that is needed
  // before a call to elim.
  const uint32_t *vecs[kMaxLanes];
};

// The memory budget of a pass or fill in bytes: F4C_FGLM_MEM_MB MiB when it
// reads as a positive number, else the default.
double mem_budget() {
  const char *s = getenv("F4C_FGLM_MEM_MB");
  const double mb = s ? atof(s) : 0.0;
  // atof gives 0 for text that is not a number, so junk, zero and negative values all end at the
  // default. A setting of 512 gives 536870912 bytes, and fractions are accepted.
  return mb > 0 ? mb * 1048576.0 : FGLM_MEM_DEFAULT;
}

// ===========================================================================
// Chain steps.

// Eliminates k <= 8 vectors into E: one eight-lane call, or four-lane calls
// until one stops early.  Returns the number installed.
uint32_t elim(fglm_zp32_run *run, fglm_echelon *E, const uint32_t *const *vecs, uint32_t k, biv_shared *sh) {
  // Vectors are installed in order up to the first one that depends on the rows before it. A
  // result g < k therefore means that vecs[g] is dependent and that sh->rel holds its relation,
  // which callers must use before the next elimination overwrites it.
  const fglm_unit_ops *o = units();
  const double t0 = sarn_clock();
  uint32_t g = 0;
  if (run->lanes == 8) {
    g = o->eliminate_l8(E, vecs, k, sh->lanes, &run->mod, sh->rel, run->counters);
  } else {
    while (g < k) {
      // With k = 6 this makes one call for four vectors and one for two.
      const uint32_t m = min_u32(4, k - g);
      const uint32_t r = o->eliminate_l4(E, vecs + g, m, sh->lanes, &run->mod, sh->rel, run->counters);
      g += r;
      // A short call has met a dependency. Going on would skip over that vector and overwrite the
      // relation the caller still needs.
      if (r < m) break;
    }
  }
  run->seconds[FGLM_T_ELIMINATION] += sarn_clock() - t0;
  return g;
}

// Notes that the row just installed is x_w^level t^tdeg. Entry i describes echelon row mp_degree +
// i, so each installed row needs exactly one record, made in row order; bvar_generator, chi_fold
// and kept_take index by this rule.
void bvar_record(fglm_bvar *bv, uint32_t tdeg, uint32_t level) {
  if (bv->nchain == bv->chain_cap) {
    // Doubling works only because bvar_init starts from the nonzero first capacity.
    bv->chain_cap *= 2;
    bv->chain_tdeg = (uint32_t *)f4_realloc(bv->chain_tdeg, (uint64_t)bv->chain_cap * 4);
    bv->chain_level = (uint32_t *)f4_realloc(bv->chain_level, (uint64_t)bv->chain_cap * 4);
  }
  bv->chain_tdeg[bv->nchain] = tdeg;
  bv->chain_level[bv->nchain] = level;
  bv->nchain++;
}

// Appends the generator x_w^j t^k + sum rel[r] (row r) to the variable's result.
void bvar_generator(fglm_bvar *bv, uint32_t d, const uint32_t *rel, uint32_t k, uint32_t j) {
  const uint32_t n = bv->ech.nrows;
  // Starts at 1 for the leading term, which is not part of rel.
  uint32_t nt = 1;
  for (uint32_t r = 0; r < n; r++) nt += rel[r] != 0;
  fglm_biv_gen g;
  g.nterms = nt;
  g.lead_t = k;
  g.lead_w = j;
  g.t_degrees = (uint32_t *)f4_malloc((uint64_t)nt * 4);
  g.w_degrees = (uint32_t *)f4_malloc((uint64_t)nt * 4);
  g.coeffs = (uint32_t *)f4_malloc((uint64_t)nt * 4);
  uint32_t t = 0;
  for (uint32_t r = 0; r < n; r++) {
    if (!rel[r]) continue;
    // The first d rows are the powers of t. With d = 3, row 2 stands for t^2 and row 4 for the
    // monomial recorded in chain entry 1.
    g.t_degrees[t] = r < d ? r : bv->chain_tdeg[r - d];
    g.w_degrees[t] = r < d ? 0 : bv->chain_level[r - d];
    g.coeffs[t++] = rel[r];
  }
  // The leading term comes last with coefficient 1, so the generator is monic; chi_fold relies on
  // this when it takes a level's factor from it.
  g.t_degrees[t] = k;
  g.w_degrees[t] = j;
  g.coeffs[t] = 1;
  fglm_zp32_biv *res = bv->result;
  res->gens = (fglm_biv_gen *)f4_realloc(res->gens, ((uint64_t)res->ngens + 1) * sizeof(fglm_biv_gen));
  res->gens[res->ngens++] = g;
}

// Eliminates the k next vectors of the current chain (computed of them
// computed so far): 1 when the chain ended, else 0.
int bvar_eliminate(fglm_zp32_run *run, fglm_bvar *bv, biv_shared *sh, const uint32_t *const *vecs, uint32_t k,
                   uint32_t computed) {
  // The vectors are x_w^level t^(position + q). Those installed are recorded first, and only then
  // is the first dependent one turned into a generator.
  const uint32_t g = elim(run, &bv->ech, vecs, k, sh);
  const uint32_t pos = (uint32_t)bv->position;
  for (uint32_t q = 0; q < g; q++) bvar_record(bv, pos + q, (uint32_t)bv->level);
  if (g < k) {
    bvar_generator(bv, run->mp_degree, sh->rel, pos + g, (uint32_t)bv->level);
    // The dependent vector itself gave the relation and is not waste. With pos = 8, g = 3 and 16
    // vectors computed, the count grows by 16 - 11 - 1 = 4.
    run->counters[FGLM_N_WASTED] += computed - (pos + g) - 1;
    // If x_w^j t^b reduces to earlier monomials, so does its product with x_w. Later levels
    // therefore never need t^b or higher, and the bound can only fall from level to level.
    bv->bound = pos + g;
    bv->position = (int32_t)(pos + g);
    return 1;
  }
  bv->position = (int32_t)(pos + k);
  // A level that reaches the bound ends without a generator, because its next monomial is a
  // multiple of an earlier leading monomial. The bound stays as it was.
  if ((uint32_t)bv->position < bv->bound) return 0;
  run->counters[FGLM_N_WASTED] += computed - (uint32_t)bv->position;
  return 1;
}

void bvar_init(fglm_zp32_run *run, fglm_bvar *bv, int32_t w, fglm_zp32_biv *res) {
  memset(bv, 0, sizeof *bv);
  bv->variable = w;
  // The variable works on its own echelon, started from the run's rows for 1, t, ..., t^(d-1), so
  // one variable's rows never enter another's.
  units()->ech_init_from(&bv->ech, &run->ech);
  // t^d already reduces by the minimal polynomial, so no level can hold more than d vectors.
  bv->bound = run->mp_degree;
  bv->chain_cap = FGLM_CHAIN_CAP_FIRST;
  bv->chain_tdeg = (uint32_t *)f4_malloc((uint64_t)bv->chain_cap * 4);
  bv->chain_level = (uint32_t *)f4_malloc((uint64_t)bv->chain_cap * 4);
  bv->result = res;
  // Zero is a real lane number, so the memset above is not enough to mark the slots as having no
  // lane.
  bv->slots[0].lane = bv->slots[1].lane = -1;
}

// ===========================================================================
// Kept chains.

void kept_take(fglm_zp32_run *run, fglm_bvar *bv) {
  // Moves the chain vectors out of the echelon instead of copying them. It has to run after
  // chi_fold, which still reads them there, and before the echelon is cleared.
  if (!run->kept)
    run->kept = (fglm_kept_chains *)f4_calloc((uint64_t)(int64_t)run->sym->nvars, sizeof(fglm_kept_chains));
  fglm_kept_chains *kc = run->kept + bv->variable;
  units()->kept_drop(kc);
  const uint32_t d = run->mp_degree, n = bv->nchain;
  kc->kept = 1;
  kc->nvec = n;
  kc->vectors = (uint32_t **)f4_malloc((uint64_t)(n ? n : 1) * sizeof(uint32_t *));
  for (uint32_t i = 0; i < n; i++) {
    kc->vectors[i] = bv->ech.full[d + i];
    // Ownership passes to the kept chains, and the null entry stops the echelon from still
    // pointing at the vector when bvar_finish clears it.
    bv->ech.full[d + i] = nullptr;
  }
  // Levels are recorded in rising order from 1 without gaps, so the last record gives the number
  // of nonempty levels. Records with levels 1, 1, 1, 2, 2 give nchains = 2 and lengths 3, 2.
  kc->nchains = n ? bv->chain_level[n - 1] : 0;
  kc->lengths = (uint32_t *)f4_calloc((uint64_t)kc->nchains + 1, 4);
  for (uint32_t i = 0; i < n; i++) kc->lengths[bv->chain_level[i] - 1]++;
}

// ===========================================================================
// The characteristic polynomial.

// The chain echelon's counters read around each use.
struct chi_snap {
  uint64_t row_updates, chains_started, wasted;
  double elim_seconds;
};

chi_snap chi_snapshot(const chiech_zp32 *c) { return {c->row_updates, c->chains_started, c->wasted, c->elim_seconds}; }

// The chain echelon lives across several folds and fills while its counters keep growing. Adding
// only the difference since the snapshot keeps earlier work from being counted twice.
void chi_add_deltas(fglm_zp32_run *run, const chi_snap &s) {
  const chiech_zp32 *c = run->chiech;
  run->counters[FGLM_N_CHAINS] += c->chains_started - s.chains_started;
  run->counters[FGLM_N_CHI_ROW_UPDATES] += c->row_updates - s.row_updates;
  run->counters[FGLM_N_WASTED] += c->wasted - s.wasted;
  run->seconds[FGLM_T_ELIMINATION] += c->elim_seconds - s.elim_seconds;
}

// Starts the characteristic polynomial with the minimal polynomial and, below
// degree D, a chain echelon seeded with the powers of t.
void chi_begin(fglm_zp32_run *run) {
  const double t0 = sarn_clock();
  const fglm_unit_ops *o = units();
  const uint32_t D = run->sym->dim, d = run->mp_degree;
  run->cp_degree = d;
  // Room for degree D from the start, zeroed, because chi_mul grows the product in place and adds
  // into the coefficients above the current degree.
  run->cp_coeffs = (uint32_t *)f4_calloc((uint64_t)D + 1, 4);
  memcpy(run->cp_coeffs, run->mp_coeffs, ((size_t)d + 1) * 4);
  // When d = D the minimal polynomial is already the whole product and no chain echelon is made,
  // so users of run->chiech must test for that case first.
  if (d < D) {
    fglm_echelon copy;
    // The window is widened on a copy, which leaves the run's echelon with its narrower window for
    // the bivariate pass.
    o->ech_init_from(&copy, &run->ech);
    if (copy.width < D) {
      // The window completed to every coordinate, in increasing order; the
      // completion is not counted as window growth.
      const double te = sarn_clock();
      uint32_t *miss = (uint32_t *)f4_malloc((uint64_t)(D - copy.width) * 4);
      uint32_t nm = 0;
      for (uint32_t c = 0; c < D; c++)
        if (copy.coord_win[c] == kNone) miss[nm++] = c;
      const uint64_t wc = run->counters[FGLM_N_WINDOW_COLUMNS];
      o->ech_add_columns(&copy, &run->mod, miss, nm, run->counters);
      run->counters[FGLM_N_WINDOW_COLUMNS] = wc;
      f4_free(miss);
      run->seconds[FGLM_T_ELIMINATION] += sarn_clock() - te;
    }
    uint32_t **rows = (uint32_t **)f4_malloc((uint64_t)d * sizeof(uint32_t *));
    for (uint32_t i = 0; i < d; i++) {
      // Row i is handed over without its first i entries, so with D = 5 row 2 has three entries,
      // starting at window column 2.
      rows[i] = (uint32_t *)f4_malloc((uint64_t)(D - i) * 4);
      memcpy(rows[i], copy.rows[i] + i, (size_t)(D - i) * 4);
    }
    run->chiech = chiech_zp32_new(D, &run->mod, run->chain_lanes);
    chiech_zp32_set_rows(run->chiech, d, copy.win_coord, rows);
    // Frees only the array of pointers, not the row blocks passed to the chain echelon.
    f4_free(rows);
    o->ech_clear(&copy);
  }
  run->chi_begun = 1;
  run->seconds[FGLM_T_CHARPOLY] += sarn_clock() - t0;
}

// cp_coeffs times f (k + 1 coefficients, constant first): 0, or -1 (nothing
// changed) when the degree would pass D.
int chi_mul(fglm_zp32_run *run, const uint32_t *f, uint32_t k) {
  const uint32_t D = run->sym->dim;
  // The sum is formed in 64 bits so that it cannot wrap before the comparison.
  if ((uint64_t)run->cp_degree + k > D) return -1;
  // A factor of degree 0 is taken to be the constant 1, as the factors are monic.
  if (k == 0) return 0;
  uint32_t *cp = run->cp_coeffs;
  // Descending, so that every coefficient is read before it is overwritten.
  for (uint32_t i = run->cp_degree + 1; i-- > 0;) {
    // The coefficient is saved first because its own place is overwritten by c f[0] while the
    // products with the higher f[j] go to places already visited. For 2 + x times 3 + x, i = 1
    // leaves 0, 3, 1 above the untouched 2, and i = 0 then gives 6, 5, 1.
    const uint32_t c = cp[i];
    if (!c) continue;
    cp[i] = fg_reduce((uint64_t)c * f[0], &run->mod);
    for (uint32_t j = 1; j <= k; j++) cp[i + j] = fg_mul_add(c, f[j], cp[i + j], &run->mod);
  }
  run->cp_degree += k;
  return 0;
}

// The chain echelon's closing callback: multiplies the closed chain's
// polynomial in.
int chi_close(void *ctx, const uint32_t *coeffs, int k) {
  // A product that would pass degree D is reported as 1, so a nonzero value means failure here
  // too.
  return chi_mul((fglm_zp32_run *)ctx, coeffs, (uint32_t)k) == 0 ? 0 : 1;
}

// Carries what the product callback needs through the void pointer; charpoly makes the scratch for
// a single fill and frees it afterwards.
struct chi_ctx {
  fglm_zp32_run *run;
  uint64_t *scratch;  // D x 8
};

// The chain echelon's product callback: t times a lane block.
void chi_apply(void *ctx, int lanes, const uint32_t *in, uint32_t *out) {
  chi_ctx *c = (chi_ctx *)ctx;
  units()->mul_apply(c->run, &c->run->op, lanes, in, out, c->scratch);
}

// Folds the levels of a finished variable: 0, or -1 when a level's length
// differs from its factor's degree or a factor passes degree D.
int chi_fold(fglm_zp32_run *run, const fglm_bvar *bv) {
  // Each level of x_w contributes one polynomial in t to the characteristic polynomial. The chain
  // echelon collects the vectors of all folded variables, so a level already partly covered by an
  // earlier variable contributes a smaller factor.
  if (!run->chi_begun) chi_begin(run);
  const uint32_t D = run->sym->dim, d = run->mp_degree;
  if (run->chi_complete || d == D || run->chiech->rows >= D) return 0;
  const chi_snap snap = chi_snapshot(run->chiech);
  const double t0 = sarn_clock();
  uint32_t *f = (uint32_t *)f4_malloc(((uint64_t)D + 1) * 4);
  // A level without a generator ran to the bound left by the level before, so it keeps that
  // level's factor. Before any generator the factor is the minimal polynomial, of degree d.
  memcpy(f, run->mp_coeffs, ((size_t)d + 1) * 4);
  uint32_t a = d;
  int status = 0;
  const fglm_zp32_biv *res = bv->result;
  uint32_t at = 0;
  while (run->chiech->rows < D && at < bv->nchain) {
    const uint32_t o = bv->chain_level[at];
    uint32_t i = 0;
    while (at + i < bv->nchain && bv->chain_level[at + i] == o) i++;
    for (uint32_t g = 0; g < res->ngens; g++) {
      const fglm_biv_gen &gen = res->gens[g];
      if (gen.lead_w != o) continue;
      memset(f, 0, ((size_t)D + 1) * 4);
      // Only terms with the full power of x_w count, which gives the leading coefficient of the
      // generator as a polynomial in t. For x_w t^2 + 3 x_w t + 5 the factor has coefficients 0,
      // 3, 1 and a = 2.
      for (uint32_t t = 0; t < gen.nterms; t++)
        if (gen.w_degrees[t] == o) f[gen.t_degrees[t]] = gen.coeffs[t];
      a = gen.lead_t;
    }
    // A level holds exactly the vectors below its leading power of t, so length and degree must
    // agree; a difference means that the chain and its generators do not belong together.
    if (i != a) {
      status = -1;
      break;
    }
    uint32_t pos = 0;
    const uint32_t *factor = f;
    uint32_t deg = a;
    // A nonzero result means that the vector at pos depends on rows already collected. The
    // relation found there, of degree pos, replaces the level's own factor, so that the shared
    // part is not multiplied in twice.
    if (chiech_zp32_chain(run->chiech, (const uint32_t *const *)(bv->ech.full + d + at), i, &pos)) {
      factor = run->chiech->relation;
      deg = pos;
    }
    if (chi_mul(run, factor, deg) != 0) {
      status = -1;
      break;
    }
    run->counters[FGLM_N_FOLDED] += 1;
    // Moves past the whole level even when the chain stopped inside it, since the next record must
    // be the first of a new level.
    at += i;
  }
  f4_free(f);
  // Done on failure as well, so the statistics cover the work spent.
  chi_add_deltas(run, snap);
  run->seconds[FGLM_T_CHARPOLY] += sarn_clock() - t0;
  return status;
}

// What every finished variable does: fold, keep, free.
void bvar_finish(fglm_zp32_run *run, fglm_bvar *bv) {
  // The order matters: folding reads the vectors in the echelon, keeping them takes them away, and
  // clearing the echelon comes last. A failed fold does not stop the pass but is reported by its
  // return value.
  if (run->want_charpoly && chi_fold(run, bv) != 0) run->chi_failed = 1;
  if (run->keep_chains) kept_take(run, bv);
  units()->ech_clear(&bv->ech);
  f4_free(bv->chain_tdeg);
  f4_free(bv->chain_level);
  for (int s = 0; s < 2; s++) {
    fglm_tchain *c = bv->slots + s;
    // A current chain has a positive count but no buffer, hence the test on the buffer itself.
    for (uint32_t i = 0; i < c->count && c->buffer; i++) f4_free(c->buffer[i]);
    f4_free(c->buffer);
    f4_free(c->start);
    f4_free(c->saved);
  }
  memset(bv, 0, sizeof *bv);
}

// ===========================================================================
// Across route: the operator of x_w and frontiers of installed rows.

void biv_across(fglm_zp32_run *run, int32_t w, fglm_zp32_biv *res, biv_shared *sh) {
  // Level j is made by multiplying the installed vectors of level j - 1 by x_w, so no level start
  // is needed but the operator of x_w has to be built for this one variable.
  const fglm_unit_ops *o = units();
  const uint32_t D = run->sym->dim, d = run->mp_degree;
  const int L = run->lanes;
  fglm_bvar bv;
  bvar_init(run, &bv, w, res);
  fglm_operator opw;
  o->op_init(&opw, run->sym, w);
  const uint64_t Dn = D ? D : 1;
  uint32_t *in = (uint32_t *)f4_alloc_aligned(Dn * L * 4);
  uint32_t *out = (uint32_t *)f4_alloc_aligned(Dn * L * 4);
  uint64_t *acc = (uint64_t *)f4_alloc_aligned(Dn * L * 8);
  uint32_t *cur = (uint32_t *)f4_malloc((uint64_t)(d ? d : 1) * 4);
  uint32_t *next = (uint32_t *)f4_malloc((uint64_t)(d ? d : 1) * 4);
  // cur[i] is the echelon row of x_w^(j-1) t^i. Level 0 consists of the powers of t, which are
  // rows 0 to d - 1.
  for (uint32_t i = 0; i < d; i++) cur[i] = i;
  uint32_t ncur = d;
  for (uint32_t j = 1; ncur > 0; j++) {
    uint32_t nnext = ncur;
    for (uint32_t i0 = 0; i0 < ncur;) {
      const uint32_t V = min_u32((uint32_t)L, ncur - i0);
      for (uint32_t l = 0; l < (uint32_t)L; l++) {
        // Lanes past the end of the frontier are filled with zeros, as the product runs over all L
        // lanes.
        const uint32_t *src = l < V ? bv.ech.full[cur[i0 + l]] : nullptr;
        for (uint32_t c = 0; c < D; c++) in[(size_t)c * L + l] = src ? src[c] : 0;
      }
      o->mul_apply(run, &opw, L, in, out, acc);
      // Takes the padding lanes out of the product count. With L = 8 and V = 5 the count falls by
      // 3.
      run->counters[FGLM_N_PRODUCTS] -= (uint64_t)(L - (int)V);
      for (uint32_t l = 0; l < V; l++) {
        uint32_t *dst = sh->block + (size_t)l * D;
        for (uint32_t c = 0; c < D; c++) dst[c] = out[(size_t)c * L + l];
      }
      // New rows are appended, so vector q of this group becomes row r0 + q, which the next level
      // uses as its source.
      const uint32_t r0 = bv.ech.nrows;
      const uint32_t g = elim(run, &bv.ech, sh->vecs, V, sh);
      for (uint32_t q = 0; q < g; q++) {
        bvar_record(&bv, i0 + q, j);
        next[i0 + q] = r0 + q;
      }
      if (g < V) {
        const uint32_t i = i0 + g;
        bvar_generator(&bv, d, sh->rel, i, j);
        run->counters[FGLM_N_WASTED] += V - g - 1;
        // The frontier is cut at the dependent power of t, since higher powers reduce too. If the
        // first vector of a level is dependent the frontier is empty and the outer loop ends.
        nnext = i;
        break;
      }
      i0 += V;
    }
    // The two index arrays change places, so next can be overwritten while the coming level reads
    // cur.
    uint32_t *x = cur;
    cur = next;
    next = x;
    ncur = nnext;
  }
  f4_free(in);
  f4_free(out);
  f4_free(acc);
  f4_free(cur);
  f4_free(next);
  o->op_clear(&opw);
  bvar_finish(run, &bv);
}

// ===========================================================================
// Along route: up to eight variables share the lanes of every product by t.

struct lane_owner {
  int32_t var;   // -1: free
  int32_t slot;  // 0 current chain, 1 look-ahead chain
};

// State of one along pass. Between cycles block 0 holds, for every owned lane, the next vector of
// its chain, the one with t-degree count. Lane ownership is stored twice, in owner and in the
// chain's lane field, and both must change together.
struct along {
  fglm_zp32_run *run;
  biv_shared *sh;
  uint32_t D;
  int n;
  fglm_bvar *bv;
  uint32_t *area;     // 9 blocks of D x 8, interleaved by L
  uint64_t *scratch;  // D x 8
  uint32_t *starts;   // 8 x D: results of level starts
  lane_owner owner[kMaxLanes];
  int L;  // lanes in use, 0 before the first cycle
  int nq;
  // Every queued start already owns a lane, so eight entries are enough.
  int32_t qvar[kMaxLanes], qslot[kMaxLanes];
  double reserved;  // bytes reserved by running look-ahead chains
  double quarter;   // look-ahead budget
};

// Blocks are spaced for eight lanes whatever L is, so their addresses stay fixed when the lane
// count changes; only the packing inside a block follows L.
uint32_t *blk(along *A, int b) { return A->area + (size_t)b * A->D * kMaxLanes; }

void lane_get(along *A, int b, int l, uint32_t *out) {
  const uint32_t *x = blk(A, b);
  for (uint32_t i = 0; i < A->D; i++) out[i] = x[(size_t)i * A->L + l];
}

// Writes v (zeros when null) into lane l of block b.
void lane_put(along *A, int b, int l, const uint32_t *v) {
  uint32_t *x = blk(A, b);
  for (uint32_t i = 0; i < A->D; i++) x[(size_t)i * A->L + l] = v ? v[i] : 0;
}

int free_lane(along *A) {
  for (int l = 0; l < A->L; l++)
    if (A->owner[l].var < 0) return l;
  return -1;
}

// The chain saves its lane's current vector and lets go of the lane.
void chain_save(along *A, fglm_tchain *c) {
  // The vector is read with the packing of the current A->L, so a chain must be saved before the
  // lane count changes. Its count stays, and the saved vector is the one that follows those
  // already computed.
  if (!c->saved) c->saved = (uint32_t *)f4_malloc((uint64_t)(A->D ? A->D : 1) * 4);
  lane_get(A, 0, c->lane, c->saved);
  A->owner[c->lane].var = -1;
  c->lane = -1;
}

// Unlike chain_save this drops the chain's next vector for good, so it is meant for chains that
// will not continue.
void chain_release(along *A, fglm_tchain *c) {
  if (c->lane >= 0) A->owner[c->lane].var = -1;
  c->lane = -1;
  f4_free(c->saved);
  c->saved = nullptr;
}

void chain_take(along *A, int32_t v, int32_t s, int l) {
  fglm_tchain *c = A->bv[v].slots + s;
  A->owner[l] = {v, s};
  c->lane = l;
}

void buffer_free(fglm_tchain *c) {
  // count must still be the number of buffered vectors here, so callers reset it only afterwards.
  for (uint32_t i = 0; i < c->count && c->buffer; i++) f4_free(c->buffer[i]);
  f4_free(c->buffer);
  c->buffer = nullptr;
  c->buffer_cap = 0;
}

// The chain must own its lane before the start is queued, because level_starts writes the result
// straight into it.
void queue_start(along *A, int32_t v, int32_t s) {
  A->qvar[A->nq] = v;
  A->qslot[A->nq] = s;
  A->nq++;
}

// The queued level starts x_w times the start of slot 0, in one pass of the
// normal-form reducer.
void level_starts(along *A) {
  if (A->nq == 0) return;
  fglm_zp32_run *run = A->run;
  const fglm_sym *sym = run->sym;
  const uint32_t D = A->D, R = sym->nrows;
  const double t0 = sarn_clock();
  uint64_t *S = run->reduce_scratch;
  uint32_t first = kNone;
  for (int q = 0; q < A->nq; q++) {
    const fglm_bvar *bv = A->bv + A->qvar[q];
    // The start of slot 0 is x_w^level, beginning with the vector of 1 at level 0. A look-ahead
    // start uses the same source and so lies one level above the running chain.
    const uint32_t *src = bv->slots[0].start;
    const uint32_t *pc = sym->prod_col + (uint64_t)bv->variable * D;
    for (uint32_t i = 0; i < D; i++) {
      if (!src[i]) continue;
      // The scratch always has a stride of eight, one lane per queue entry. Plain assignment is
      // enough because multiplication by one variable sends different basis monomials to different
      // columns.
      S[(size_t)pc[i] * 8 + q] = src[i];
      if (pc[i] < first) first = pc[i];
    }
  }
  // When every product already falls on a normal column, first is at least R and the reducer is
  // not needed.
  if (first < R) units()->nf_reduce_l8(sym, run->coeffs, &run->mod, S, first, run->counters + FGLM_N_SPARSE_ROWS);
  uint64_t *N = S + (size_t)R * 8;
  for (int q = 0; q < A->nq; q++) {
    uint32_t *dst = A->starts + (size_t)q * D;
    for (uint32_t j = 0; j < D; j++) dst[j] = fg_reduce(N[(size_t)j * 8 + q], &run->mod);
  }
  // The scratch is reused and loading writes only nonzero entries, so the normal part must be zero
  // again before the next call.
  memset(N, 0, (size_t)D * 8 * 8);
  for (int q = 0; q < A->nq; q++) {
    fglm_bvar *bv = A->bv + A->qvar[q];
    fglm_tchain *c = bv->slots + A->qslot[q];
    memcpy(c->start, A->starts + (size_t)q * D, (size_t)D * 4);
    lane_put(A, 0, c->lane, c->start);
    // Only a current chain enters its level now. A look-ahead chain leaves level and position
    // alone until chain_ended promotes it.
    if (A->qslot[q] == 0) {
      bv->level += 1;
      bv->position = 0;
      bv->start_pending = 0;
    }
  }
  run->counters[FGLM_N_LEVEL_STARTS] += (uint64_t)A->nq;
  run->seconds[FGLM_T_LEVEL_STARTS] += sarn_clock() - t0;
  A->nq = 0;
}

// A current chain ended: the variable finishes, waits for its next level
// start, or promotes its look-ahead chain and replays its buffer.
void chain_ended(along *A, int32_t v) {
  fglm_zp32_run *run = A->run;
  fglm_bvar *bv = A->bv + v;
  // Runs at most twice: a promoted chain may end during its replay, but by then the other slot is
  // inactive and the second round returns.
  for (;;) {
    fglm_tchain *c0 = bv->slots + 0, *c1 = bv->slots + 1;
    chain_release(A, c0);
    // A bound of 0 means that a pure power of x_w is dependent, so no further level has any
    // vectors.
    if (bv->bound == 0) {
      bv->done = 1;
      if (c1->active) {
        run->counters[FGLM_N_WASTED] += c1->count;
        chain_release(A, c1);
        buffer_free(c1);
        A->reserved -= c1->reserved;
        c1->reserved = 0;
        c1->active = 0;
        c1->count = 0;
      }
      return;
    }
    if (!c1->active) {
      // Step b of the next cycle gives the variable a lane and queues x_w times the start still
      // kept in slot 0.
      bv->start_pending = 1;
      return;
    }
    // Promotion: the look-ahead chain becomes the current chain.
    A->reserved -= c1->reserved;
    c1->reserved = 0;
    buffer_free(c0);
    // Swapping whole slots moves the buffer, lane and saved vector with the chain, and leaves slot
    // 1 with an allocated start vector for the next look-ahead.
    const fglm_tchain x = *c0;
    *c0 = *c1;
    *c1 = x;
    c1->active = 0;
    c1->count = 0;
    c1->lane = -1;
    if (c0->lane >= 0) A->owner[c0->lane].slot = 0;
    bv->level += 1;
    bv->position = 0;
    int ended = 0;
    uint32_t at = 0;
    while (!ended && at < c0->count) {
      // The bound may have dropped after the vectors were buffered. With 16 buffered and a bound
      // of 11, the replay takes 8 and then 3, and the other 5 are counted as wasted.
      const uint32_t k = min_u32(min_u32(kMaxLanes, c0->count - at), bv->bound - (uint32_t)bv->position);
      ended = bvar_eliminate(run, bv, A->sh, (const uint32_t *const *)(c0->buffer + at), k, c0->count);
      at += k;
    }
    // The vectors have been eliminated and can go, but count stays: if the chain goes on, its next
    // vector is t^count times the start.
    buffer_free(c0);
    if (!ended) return;
  }
}

// The along route for n <= 8 variables.
void biv_tchains(fglm_zp32_run *run, int n, const int32_t *ws, fglm_zp32_biv *const *bivs, biv_shared *sh,
                 double quarter_budget) {
  const fglm_unit_ops *o = units();
  const uint32_t D = run->sym->dim;
  const uint64_t Dn = D ? D : 1;
  along A;
  memset(&A, 0, sizeof A);
  A.run = run;
  A.sh = sh;
  A.D = D;
  A.n = n;
  A.quarter = quarter_budget;
  fglm_bvar bvs[kMaxLanes];
  A.bv = bvs;
  for (int v = 0; v < n; v++) {
    bvar_init(run, bvs + v, ws[v], bivs[v]);
    bvs[v].start_pending = 1;
    for (int s = 0; s < 2; s++) bvs[v].slots[s].start = (uint32_t *)f4_malloc(Dn * 4);
    bvs[v].slots[0].active = 1;
    // Slot 0 begins with the vector of 1 at level 0, so the first queued start of each variable is
    // x_w itself.
    memcpy(bvs[v].slots[0].start, sh->one, (size_t)D * 4);
  }
  A.area = (uint32_t *)f4_alloc_aligned(Dn * kMaxLanes * 9 * 4);
  memset(A.area, 0, (size_t)Dn * kMaxLanes * 9 * 4);
  A.scratch = (uint64_t *)f4_alloc_aligned(Dn * kMaxLanes * 8);
  A.starts = (uint32_t *)f4_malloc(Dn * kMaxLanes * 4);
  for (int l = 0; l < kMaxLanes; l++) A.owner[l].var = -1;

  for (;;) {
    // a. The lane count.
    int na = 0, ne = 0;
    for (int v = 0; v < n; v++) {
      if (bvs[v].done) continue;
      na++;
      const fglm_tchain *c1 = bvs[v].slots + 1;
      // Counts variables that can use a second lane. An active look-ahead chain with neither lane
      // nor saved vector has reached the bound and only waits for promotion.
      if (!run->no_ahead && (c1->active ? c1->lane >= 0 || c1->saved : bvs[v].bound > FGLM_AHEAD_MIN_BOUND)) ne++;
    }
    if (na == 0) break;
    // L is never below the number of unfinished variables: five need 8 lanes, three need 4, and a
    // single one gets 2 only if it can look ahead.
    const int L = na >= 5 ? 8 : na >= 3 ? 4 : ne > 0 || na == 2 ? 2 : 1;
    if (L != A.L) {
      for (int l = 0; l < A.L; l++)
        if (A.owner[l].var >= 0) chain_save(&A, bvs[A.owner[l].var].slots + A.owner[l].slot);
      A.L = L;
      // The old entries are packed for the former lane count and mean nothing under the new one.
      // Every chain was saved first and is put back in the steps below.
      memset(blk(&A, 0), 0, (size_t)D * kMaxLanes * 4);
    }
    // b. Lanes for the current chains, evicting look-ahead chains from the last variable.
    for (int v = 0; v < n; v++) {
      fglm_bvar *bv = bvs + v;
      fglm_tchain *c0 = bv->slots + 0;
      if (bv->done || c0->lane >= 0) continue;
      // If no lane is free, a look-ahead chain must hold one, because L covers all unfinished
      // variables; the eviction loop therefore always finds a lane.
      int l = free_lane(&A);
      for (int u = n - 1; l < 0 && u >= 0; u--) {
        fglm_tchain *c1 = bvs[u].slots + 1;
        if (c1->active && c1->lane >= 0) {
          l = c1->lane;
          chain_save(&A, c1);
        }
      }
      chain_take(&A, v, 0, l);
      if (bv->start_pending) {
        c0->count = 0;
        lane_put(&A, 0, l, nullptr);
        queue_start(&A, v, 0);
      } else {
        lane_put(&A, 0, l, c0->saved);
        f4_free(c0->saved);
        c0->saved = nullptr;
      }
    }
    // c. Look-ahead chains: saved ones back into free lanes, then new ones.
    if (!run->no_ahead) {
      for (int v = 0; v < n; v++) {
        fglm_tchain *c1 = bvs[v].slots + 1;
        if (!c1->active || c1->lane >= 0 || !c1->saved) continue;
        const int l = free_lane(&A);
        if (l < 0) break;
        chain_take(&A, v, 1, l);
        lane_put(&A, 0, l, c1->saved);
        f4_free(c1->saved);
        c1->saved = nullptr;
      }
      for (int v = 0; v < n; v++) {
        fglm_bvar *bv = bvs + v;
        fglm_tchain *c1 = bv->slots + 1;
        if (bv->done || c1->active || bv->start_pending || bv->slots[0].count < 1) continue;
        // Bytes for a full buffer at the present bound: a bound of 1000 with D = 10000 reserves 40
        // million.
        const double need = (double)bv->bound * D * 4;
        if (bv->bound <= FGLM_AHEAD_MIN_BOUND || A.reserved + need > A.quarter) continue;
        const int l = free_lane(&A);
        if (l < 0) break;
        c1->active = 1;
        c1->count = 0;
        // The amount is stored because the bound can shrink later, and the release must subtract
        // exactly what was added.
        c1->reserved = need;
        A.reserved += need;
        chain_take(&A, v, 1, l);
        lane_put(&A, 0, l, nullptr);
        queue_start(&A, v, 1);
      }
    }
    // d. Level starts.
    level_starts(&A);
    // e. Products: blocks 1 .. S - 1.
    lane_owner own[kMaxLanes];
    uint32_t take[kMaxLanes];
    uint32_t S = 0;
    for (int l = 0; l < A.L; l++) {
      own[l] = A.owner[l];
      take[l] = 0;
      if (own[l].var < 0) continue;
      const fglm_tchain *c = bvs[own[l].var].slots + own[l].slot;
      const uint32_t bound = bvs[own[l].var].bound;
      // The vectors this lane uses in the cycle. With a bound of 11 and 8 already computed it
      // takes 3, even if other lanes make the cycle run through all eight blocks.
      take[l] = c->count < bound ? min_u32(kMaxLanes, bound - c->count) : 0;
      if (take[l] > S) S = take[l];
    }
    // Block b becomes t times block b - 1. Block 0 is already filled, so S vectors cost S - 1
    // products.
    for (uint32_t b = 1; b < S; b++) o->mul_apply(run, &run->op, A.L, blk(&A, (int)b - 1), blk(&A, (int)b), A.scratch);
    // f. Look-ahead chains buffer their vectors.
    for (int l = 0; l < A.L; l++) {
      if (own[l].var < 0 || own[l].slot != 1) continue;
      fglm_tchain *c = bvs[own[l].var].slots + 1;
      const uint32_t need = c->count + take[l];
      if (need > c->buffer_cap) {
        uint32_t cap = c->buffer_cap ? 2 * c->buffer_cap : FGLM_BUFFER_FIRST;
        if (cap < need) cap = need;
        c->buffer = (uint32_t **)f4_realloc(c->buffer, (uint64_t)cap * sizeof(uint32_t *));
        c->buffer_cap = cap;
      }
      for (uint32_t b = 0; b < take[l]; b++) {
        uint32_t *x = (uint32_t *)f4_malloc(Dn * 4);
        lane_get(&A, (int)b, l, x);
        c->buffer[c->count++] = x;
      }
    }
    // g. Current chains eliminate theirs.
    int ended[kMaxLanes] = {0};
    for (int l = 0; l < A.L; l++) {
      if (own[l].var < 0 || own[l].slot != 0) continue;
      fglm_bvar *bv = bvs + own[l].var;
      fglm_tchain *c = bv->slots + 0;
      // The shared block holds one chain's vectors at a time, so each lane is copied out and
      // eliminated before the next overwrites it.
      for (uint32_t b = 0; b < take[l]; b++) lane_get(&A, (int)b, l, sh->block + (size_t)b * D);
      c->count += take[l];
      ended[own[l].var] = bvar_eliminate(run, bv, sh, sh->vecs, take[l], c->count);
    }
    // h. Ended chains.
    for (int v = 0; v < n; v++)
      if (ended[v]) chain_ended(&A, v);
    // i. Lanes at their bound let go; the others get their next vector.
    bool below = false;
    for (int l = 0; l < A.L; l++) {
      if (A.owner[l].var < 0) continue;
      fglm_bvar *bv = bvs + A.owner[l].var;
      fglm_tchain *c = bv->slots + A.owner[l].slot;
      // The bound may have dropped in this cycle, so a look-ahead chain can be past it already. It
      // loses its lane but stays active, with its buffer waiting for promotion.
      if (c->count >= bv->bound) {
        A.owner[l].var = -1;
        c->lane = -1;
      } else {
        below = true;
      }
    }
    if (below) {
      // A lane still owned here is below its bound and so used all blocks of the cycle, which
      // makes t times the last block its next vector. Lanes without an owner are zeroed first so
      // that block 0 stays zero there.
      const int last = (int)S - 1;
      uint32_t *src = blk(&A, last);
      for (int l = 0; l < A.L; l++)
        if (A.owner[l].var < 0)
          for (uint32_t i = 0; i < D; i++) src[(size_t)i * A.L + l] = 0;
      if (last > 0) {
        o->mul_apply(run, &run->op, A.L, src, blk(&A, 0), A.scratch);
      } else {
        o->mul_apply(run, &run->op, A.L, src, blk(&A, 1), A.scratch);
        memcpy(blk(&A, 0), blk(&A, 1), (size_t)D * A.L * 4);
      }
    } else {
      memset(blk(&A, 0), 0, (size_t)D * kMaxLanes * 4);
    }
  }
  f4_free(A.area);
  f4_free(A.scratch);
  f4_free(A.starts);
  // The echelons of the whole batch live until this point, which is why bivariate limits the batch
  // size by memory.
  for (int v = 0; v < n; v++) bvar_finish(run, bvs + v);
}

// ===========================================================================
// The pass.

int32_t bivariate(fglm_zp32_run *run, int32_t t, int32_t count, const int32_t *ws, fglm_zp32_biv *bivs) {
  const fglm_sym *sym = run->sym;
  const int32_t nv = sym->nvars;
  if (t < 0 || t >= nv) return FGLM_BAD_VARIABLE;
  for (int32_t i = 0; i < count; i++) {
    if (ws[i] < 0 || ws[i] >= nv || ws[i] == t) return FGLM_BAD_VARIABLE;
    // Results are emptied as the checks proceed, so after a bad index the entries before it are
    // empty and those from it on are untouched.
    bivs[i].variable = (uint32_t)ws[i];
    bivs[i].ngens = 0;
    bivs[i].gens = nullptr;
  }
  // Sets up the echelon of the powers of t and mp_degree, from which both routes start.
  if (QB_ENTRY(fglm_zp32_minpoly)(run, t) != FGLM_OK) return FGLM_BAD_VARIABLE;
  const double t0 = sarn_clock();
  const uint32_t D = sym->dim, d = run->mp_degree, R = sym->nrows;
  const uint64_t Dn = D ? D : 1;
  biv_shared sh;
  sh.one = (uint32_t *)f4_calloc(Dn, 4);
  if (D) sh.one[0] = 1;
  sh.lanes = (uint64_t *)f4_alloc_aligned(Dn * kMaxLanes * 8);
  sh.rel = (uint32_t *)f4_malloc((Dn + 1) * 4);
  sh.block = (uint32_t *)f4_alloc_aligned(Dn * kMaxLanes * 4);
  for (int l = 0; l < kMaxLanes; l++) sh.vecs[l] = sh.block + (size_t)l * D;
  uint8_t *route = (uint8_t *)f4_calloc((uint64_t)(count > 0 ? count : 1), 1);

  // The route: the cost model weighs the products of the along route against
  // the operator of x_w.
  if (d < D) {
    const double X = 2.0 * d * (double)run->op.bound_total;
    int32_t nalong = count;
    // The price of a shared product depends on how many variables share it, so the choice is
    // repeated until their number is stable or the passes run out. A variable moved across never
    // returns.
    for (int pass = 0; pass < FGLM_COST_PASSES; pass++) {
      const int32_t wn = nalong < run->lanes ? nalong : run->lanes;
      // Cost per variable: X with eight sharing, 1.6 X with five, about 1.33 X with three, 1.25 X
      // with two and 2 X for one alone.
      const double Lc = wn >= 5 ? 8 * X / wn : wn >= 3 ? 4 * X / wn : wn == 2 ? 2 * X / 1.6 : wn == 1 ? X / 0.5 : 0;
      int32_t now = 0;
      for (int32_t i = 0; i < count; i++) {
        if (route[i] != ROUTE_ALONG) continue;
        const uint32_t *pc = sym->prod_col + (uint64_t)ws[i] * D;
        const uint32_t *pb = sym->prod_bound + (uint64_t)ws[i] * D;
        uint64_t N = 0;
        for (uint32_t m = 0; m < D; m++)
          if (pc[m] < R) N += pb[m];
        // N sums the bounds of those products by x_w that are not yet normal, an estimate of the
        // work for its operator. The variable stays along when that work costs at least as much as
        // its share.
        if (FGLM_COST_WEIGHT * (FGLM_COST_BASE + 2.0 * d) * (double)N >= Lc)
          now++;
        else
          route[i] = ROUTE_ACROSS;
      }
      const bool same = now == nalong;
      nalong = now;
      if (same) break;
    }
  }
  if (run->mode == MODE_ALONG)
    memset(route, ROUTE_ALONG, (size_t)(count > 0 ? count : 0));
  else if (run->mode == MODE_ACROSS)
    memset(route, ROUTE_ACROSS, (size_t)(count > 0 ? count : 0));

  // The budget: variables run together while their echelons fit.
  const double B = mem_budget();
  int nl = run->lanes;
  if (d < D) {
    // The echelon width is estimated as four times d, capped at D: d = 100 with D = 1000 counts
    // 400 columns. The batch is then halved until the estimate fits or a single variable is left.
    const double m4 = (double)(D < 4.0 * d ? D : 4.0 * d);
    while (nl > 1 && nl * FGLM_MEM_WEIGHT * 4.0 * D * m4 > B) nl /= 2;
  }
  int32_t batch[kMaxLanes];
  fglm_zp32_biv *bb[kMaxLanes];
  int nb = 0;
  // The extra step at i = count reads no variable and only flushes a batch that is not full. Ten
  // along variables with nl = 8 run as 8 and 2.
  for (int32_t i = 0; i <= count; i++) {
    if (i < count && route[i] == ROUTE_ALONG) {
      batch[nb] = ws[i];
      bb[nb++] = bivs + i;
    }
    if (nb > 0 && (nb == nl || i == count)) {
      biv_tchains(run, nb, batch, bb, &sh, B / 4);
      nb = 0;
    }
  }
  for (int32_t i = 0; i < count; i++) {
    if (route[i] != ROUTE_ACROSS) continue;
    biv_across(run, ws[i], bivs + i, &sh);
    run->counters[FGLM_N_ACROSS] += 1;
  }
  f4_free(route);
  f4_free(sh.one);
  f4_free(sh.lanes);
  f4_free(sh.rel);
  f4_free(sh.block);
  run->seconds[FGLM_T_BIVARIATE] += sarn_clock() - t0;
  // The generators in bivs are filled in even when folding failed, so they still have to be
  // released.
  return run->chi_failed ? FGLM_BAD_VARIABLE : FGLM_OK;
}

int32_t charpoly(fglm_zp32_run *run, int32_t v) {
  if (QB_ENTRY(fglm_zp32_minpoly)(run, v) != FGLM_OK) return FGLM_BAD_VARIABLE;
  // Once complete, the product is kept and the existing polynomial is returned without another
  // fill.
  if (run->chi_complete) return FGLM_OK;
  if (!run->chi_begun) chi_begin(run);
  const uint32_t D = run->sym->dim;
  if (run->mp_degree == D) {
    run->chi_complete = 1;
    return FGLM_OK;
  }
  const double t0 = sarn_clock();
  int status = 0;
  if (run->chiech->rows < D || run->cp_degree < D) {
    const chi_snap snap = chi_snapshot(run->chiech);
    chi_ctx ctx = {run, (uint64_t *)f4_alloc_aligned((uint64_t)(D ? D : 1) * kMaxLanes * 8)};
    // Without look-ahead the chains are filled one lane at a time.
    const int k = run->no_ahead ? 1 : run->lanes;
    // The fill completes the chain echelon from where folding left it, and chi_close multiplies
    // the polynomial of each closed chain into cp_coeffs.
    status = chiech_zp32_fill(run->chiech, (int)run->mp_degree, run->mp_coeffs, k, chi_apply, &ctx, chi_close, run);
    f4_free(ctx.scratch);
    chi_add_deltas(run, snap);
  }
  // Success alone is not enough: the degree must reach D, or the product is still missing factors.
  if (status == 0 && run->cp_degree == D) run->chi_complete = 1;
  run->seconds[FGLM_T_CHARPOLY] += sarn_clock() - t0;
  return run->chi_complete ? FGLM_OK : FGLM_BAD_VARIABLE;
}

}  // namespace
}  // namespace FG_NS

using namespace FG_NS;

extern "C" {

int32_t QB_ENTRY(fglm_zp32_bivariate)(fglm_zp32_run *run, int32_t t, int32_t count, const int32_t *ws,
                                      fglm_zp32_biv *bivs) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_bivariate, run, t, count, ws, bivs);
  return bivariate(run, t, count, ws, bivs);
}

void QB_ENTRY(fglm_zp32_biv_clear)(fglm_zp32_biv *biv) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_biv_clear, biv);
  for (uint32_t g = 0; g < biv->ngens; g++) {
    f4_free(biv->gens[g].t_degrees);
    f4_free(biv->gens[g].w_degrees);
    f4_free(biv->gens[g].coeffs);
  }
  f4_free(biv->gens);
  // Leaves an empty result with ngens 0, so clearing it again frees no term array twice.
  memset(biv, 0, sizeof *biv);
}

void QB_ENTRY(fglm_zp32_keep_chains)(fglm_zp32_run *run, int32_t on) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_keep_chains, run, on);
  // Read when a variable finishes, so it affects later passes and does not touch chains already
  // kept.
  run->keep_chains = on != 0;
}

int32_t QB_ENTRY(fglm_zp32_chain)(fglm_zp32_run *run, int32_t w, uint32_t **lengths, uint32_t ***vectors) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_chain, run, w, lengths, vectors);
  if (w < 0 || w >= run->sym->nvars || !run->kept || !run->kept[w].kept) return FGLM_BAD_VARIABLE;
  const fglm_kept_chains *kc = run->kept + w;
  // Both arrays stay owned by the run and become invalid when the chain is dropped or the variable
  // is run again with keeping on. Vectors lie level after level, and lengths tells where each
  // level ends.
  if (lengths) *lengths = kc->lengths;
  if (vectors) *vectors = kc->vectors;
  return (int32_t)kc->nchains;
}

void QB_ENTRY(fglm_zp32_drop_chain)(fglm_zp32_run *run, int32_t w) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_drop_chain, run, w);
  if (!run->kept || w < 0 || w >= run->sym->nvars) return;
  units()->kept_drop(run->kept + w);
}

void QB_ENTRY(fglm_zp32_want_charpoly)(fglm_zp32_run *run, int32_t on) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_want_charpoly, run, on);
  // Folding happens as variables finish, so this must be set before a bivariate pass for its
  // chains to be used.
  run->want_charpoly = on != 0;
}

int32_t QB_ENTRY(fglm_zp32_charpoly)(fglm_zp32_run *run, int32_t v) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_charpoly, run, v);
  return charpoly(run, v);
}

int32_t QB_ENTRY(fglm_zp32_charpoly_degree)(const fglm_zp32_run *run) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_charpoly_degree, run);
  // A partial product is reported as 0 here, while the statistics show its current degree.
  return run->chi_complete ? (int32_t)run->cp_degree : 0;
}

const uint32_t *QB_ENTRY(fglm_zp32_charpoly_coeffs)(const fglm_zp32_run *run) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_charpoly_coeffs, run);
  // Borrowed from the run: D + 1 coefficients, constant first.
  return run->chi_complete ? run->cp_coeffs : nullptr;
}

double QB_ENTRY(fglm_zp32_charpoly_seconds)(const fglm_zp32_run *run) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_charpoly_seconds, run);
  // Folding runs inside the bivariate pass, so this time overlaps with the bivariate time and the
  // two must not be added.
  return run->seconds[FGLM_T_CHARPOLY];
}

int32_t QB_ENTRY(fglm_zp32_run_stats_fill)(const fglm_zp32_run *run, fglm_run_stats *out) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_run_stats_fill, run, out);
  memset(out, 0, sizeof *out);
  const double *s = run->seconds;
  const uint64_t *c = run->counters;
  out->dim = run->sym->dim;
  out->ncols = run->sym->ncols;
  out->sym_bytes = run->sym->bytes;
  out->t_minpoly = s[FGLM_T_MINPOLY];
  out->t_bivariate = s[FGLM_T_BIVARIATE];
  out->t_charpoly = s[FGLM_T_CHARPOLY];
  out->t_operator = s[FGLM_T_OPERATOR];
  out->t_products = s[FGLM_T_PRODUCTS];
  out->t_elimination = s[FGLM_T_ELIMINATION];
  out->t_level_starts = s[FGLM_T_LEVEL_STARTS];
  out->n_products = c[FGLM_N_PRODUCTS];
  out->n_level_starts = c[FGLM_N_LEVEL_STARTS];
  out->n_operator_columns = c[FGLM_N_OPERATOR_COLUMNS];
  out->n_sparse_rows = c[FGLM_N_SPARSE_ROWS];
  out->n_row_updates = c[FGLM_N_ROW_UPDATES];
  out->n_wasted = c[FGLM_N_WASTED];
  out->n_full_checks = c[FGLM_N_FULL_CHECKS];
  out->n_window_columns = c[FGLM_N_WINDOW_COLUMNS];
  out->n_across = c[FGLM_N_ACROSS];
  out->n_folded = c[FGLM_N_FOLDED];
  out->n_chains = c[FGLM_N_CHAINS];
  out->n_chi_row_updates = c[FGLM_N_CHI_ROW_UPDATES];
  out->cp_degree = run->chi_begun ? run->cp_degree : 0;
  out->mp_degree = run->var >= 0 ? run->mp_degree : 0;
  // Marks a missing operator, as 0 is a valid variable; the other operator fields then stay zero
  // from the memset.
  out->op_var = -1;
  if (run->op_built) {
    out->op_var = run->op.var;
    out->op_singletons = run->op.nsingle;
    out->op_dense = run->op.ndense;
    out->op_sparse = run->op.nsparse;
    out->op_entries = run->op.entries;
    out->op_bound = run->op.bound_total;
  }
  out->lanes = run->lanes;
  out->chain_lanes = run->chain_lanes;
  return run->op_built;
}

double QB_ENTRY(fglm_zp32_operation_seconds)(const fglm_zp32_run *run, fglm_op_times *out) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_operation_seconds, run, out);
  // These times are spent inside the minimal polynomial, bivariate and characteristic polynomial
  // phases, so they break those totals down and do not add to them.
  out->t_operator = run->seconds[FGLM_T_OPERATOR];
  out->t_products = run->seconds[FGLM_T_PRODUCTS];
  out->t_elimination = run->seconds[FGLM_T_ELIMINATION];
  out->t_level_starts = run->seconds[FGLM_T_LEVEL_STARTS];
  return out->t_level_starts;
}

void QB_ENTRY(fglm_zp32_run_report)(const fglm_zp32_run *run, FILE *stream) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_run_report, run, stream);
  const double *s = run->seconds;
  const uint64_t *c = run->counters;
  // The uint64_t counters are cast because %llu expects unsigned long long, which need not be the
  // same type on every platform.
  typedef unsigned long long ull;
  fprintf(stream, "fglm: D=%u ncols=%u  minpoly %.3fs  bivariate %.3fs\n", run->sym->dim, run->sym->ncols,
          s[FGLM_T_MINPOLY], s[FGLM_T_BIVARIATE]);
  fprintf(stream,
          "      operator %.3fs (%llu columns)  products %.3fs (%llu)  elimination %.3fs (%llu row updates)  level "
          "starts %.3fs (%llu)\n",
          s[FGLM_T_OPERATOR], (ull)c[FGLM_N_OPERATOR_COLUMNS], s[FGLM_T_PRODUCTS], (ull)c[FGLM_N_PRODUCTS],
          s[FGLM_T_ELIMINATION], (ull)c[FGLM_N_ROW_UPDATES], s[FGLM_T_LEVEL_STARTS], (ull)c[FGLM_N_LEVEL_STARTS]);
  if (run->op_built)
    fprintf(stream,
            "      operator of x%d: %u singletons, %u dense and %u sparse columns, %llu entries (a priori bound "
            "%llu)\n",
            run->op.var + 1, run->op.nsingle, run->op.ndense, run->op.nsparse, (ull)run->op.entries,
            (ull)run->op.bound_total);
  if (run->chi_begun)
    fprintf(stream,
            "      characteristic polynomial %.3fs: degree %u, %llu levels folded, %llu chains started, %llu row "
            "updates\n",
            s[FGLM_T_CHARPOLY], run->cp_degree, (ull)c[FGLM_N_FOLDED], (ull)c[FGLM_N_CHAINS],
            (ull)c[FGLM_N_CHI_ROW_UPDATES]);
  fprintf(stream,
          "      sparse rows applied %llu, vectors computed for nothing %llu, full checks %llu, window columns %llu, "
          "variables run across %llu\n",
          (ull)c[FGLM_N_SPARSE_ROWS], (ull)c[FGLM_N_WASTED], (ull)c[FGLM_N_FULL_CHECKS], (ull)c[FGLM_N_WINDOW_COLUMNS],
          (ull)c[FGLM_N_ACROSS]);
}

}  // extern "C"
