// The F4 learning engine's own routines and the small helpers its sources
// share (internal to the library).
//
// The engine calls the exported generic names (update, the comparators, the
// sym_ routines) directly: the library is linked with -Bsymbolic-functions,
// so those calls bind to its own definitions and a host that defines a
// function of one of those names cannot take over the engine.
#ifndef SARN_F4_ENGINE_IMPL_H
#define SARN_F4_ENGINE_IMPL_H

#include <stdint.h>

#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_la.h"
#include "groebner/f4_learn.h"
#include "groebner/f4_mon.h"
#include "groebner/f4_pairs.h"
#include "groebner/f4_sym.h"
#include "groebner/f4_trace.h"
#include "groebner/tuning.h"
#include "runtime/sarn_arena.h"
#include "runtime/sarn_error.h"

// ---- helpers of the engine's sources (internal linkage in each) ----

// The array p resized to n elements under the allocation rule, contents kept.
template <class T>
static inline T *resized(T *p, uint64_t n) {
  return (T *)f4_realloc(p, n * sizeof(T));
}

// An array of n elements (room for one when n is 0) in the arena.
template <class T>
static inline T *arena_array(sarn_arena *a, uint64_t n) {
  return (T *)sarn_arena_alloc(a, (size_t)(n ? n : 1) * sizeof(T));
}

// The packed row of monomial i of a table.
static inline const f4_mon *row_of(const mht *t, uint32_t i) { return t->rows + (uint64_t)i * t->row_len; }

// Raises SARN_EINPUT "not an odd prime below 2^31" unless p is odd and
// 3 <= p < 2^31: the check of the entries of a run and of a replay.
static inline void require_run_prime(uint32_t p) {
  if (p < 3 || (p & 1) == 0 || p >= F4_PRIME_BOUND) sarn_raise(SARN_EINPUT, "not an odd prime below 2^31");
}

extern "C" {

// ---- pairs and the update ----
// An empty table and basis (basis capacity 194, its first 32 masks all ones)
// for packed rows of row_len entries.
void f4_polys_init(f4_polys *polys, int row_len, int keep_redundant);
// Appends a polynomial (redundant 0) and returns its index; the arrays are
// taken over.
uint32_t f4_polys_append(f4_polys *polys, uint32_t terms, uint32_t *mons, uint32_t *coeffs);
// Releases the coefficient arrays, the monomial arrays when free_mons is
// set, the table's arrays and the basis, and zeroes the record.
void f4_polys_free(f4_polys *polys, int free_mons);
void f4_pairs_free(f4_pairs *pairs);
void f4_update_ws_free(f4_update_ws *ws);

// One row of a step's selection: the polynomial multiplied by lcm / lead.
typedef struct f4_sel_row {
  uint32_t lcm;
  uint32_t poly;
  uint32_t reducer;  // 1: the reducer row of the column lcm
} f4_sel_row;

// The rows selected for a step, reused from step to step.
//
// A pair's selection key is the degree of its lcm, or, once sugar degrees
// are noted (f4_note_sugar; the learning run does so under the two-block
// order, where the lcm degree does not follow the order), its sugar: the
// sugar of its S-polynomial.  The sugar of a polynomial is kept as its
// excess over the degree of its lead, so that a pair's sugar is the lcm
// degree plus the larger excess of its two polynomials, read without
// touching a monomial row.
typedef struct f4_selection {
  f4_sel_row *rows;
  uint32_t count, cap;
  uint32_t npairs;   // pairs taken out of the list
  uint32_t *idx;     // scratch: positions of the pairs of the key
  uint32_t idx_cap;
  uint32_t *members; // scratch: the polynomials of one lcm group
  uint32_t members_cap;
  int32_t *excess;   // per run polynomial, sugar - degree of its lead; null: select by degree
  uint32_t excess_cap;
} f4_selection;

// Takes the pairs of the smallest key out of the list (the others keep
// their order) and writes the rows they give: lcm groups in decreasing lcm
// order, each group's polynomials in increasing index order, the one with
// the fewest terms (the first on a tie) as the reducer.  Returns the key;
// the list must not be empty.
uint32_t f4_select_pairs(f4_pairs *pairs, const f4_polys *polys, const mht *table, f4_selection *sel);
// Notes the sugar of run polynomials first ... end - 1: the larger of
// `floor` and the polynomial's total degree (the largest degree of its
// terms); from then on the selection goes by sugar.
void f4_note_sugar(f4_selection *sel, const f4_polys *polys, const mht *table, uint32_t first, uint32_t end,
                   uint32_t floor);
void f4_selection_free(f4_selection *sel);

// ---- symbolic preprocessing ----
// A symbolic state for a run: table A (capacity 65536, own multipliers,
// masks), the step table (65536, A's multipliers, no masks), both with the
// block, the scratch row, the arena of 16 MiB chunks; step number 1.
void f4_sym_init(f4_sym *s, int nvars, int block, int record_mults, int recycling);
// Releases everything but table A, which the caller keeps or frees.
void f4_sym_free(f4_sym *s);
// symbolic_preprocessing with the sugar of the run polynomials (the
// selection's excesses, f4_selection): with them, a monomial's reducer is
// chosen among the divisors whose reducer row has the smallest sugar (the
// policy choosing among those), so that a step's rows take no more sugar
// from their reducers than they must; null: as symbolic_preprocessing.
void sym_preprocess(f4_sym *s, const f4_polys *polys, const int32_t *excess);
void f4_conv_scratch_free(f4_conv_scratch *scratch);

// ---- learning run ----
// Numbers the n monomials of a step: those marked F4_MARK_REDUCER (pivots)
// first, each part in decreasing order; colmon[c] receives the monomial of
// column c and every mark its column.  Returns the number of pivots.
uint32_t f4_number_columns(mht *table, const uint32_t *mons, uint32_t n, uint32_t *colmon);
// The lanes of a step's reduction: the wanted ones, or when 0,
// F4_LANES_WIDE (16) for reducers of more than F4_WIDE_REDUCER_TERMS
// (9,999,999) terms with at least one row to reduce per F4_WIDE_ROWS_PER
// (40) reducer rows, else F4_LANES_DEFAULT (8).
int f4_lanes(int wanted, uint64_t reducer_terms, uint32_t nred, uint32_t nlow);
// A basis of n polynomials of a run table: polynomial i is run polynomial
// index[i]; zero coefficients are kept only with keep_zero.
f4_gb *gb_build(const mht *table, uint32_t p, uint32_t n, const uint32_t *index, const uint32_t *terms,
                uint32_t *const *mons, uint32_t *const *coeffs, uint64_t offset, int keep_zero);

// f4_learn_zp32 without a trace whose reduced basis is written to out
// (polys_zp32_init on the paged heap, exponents x1 ... xn, zero coefficients
// left out unless the options keep them) instead of an f4_gb: the run's own
// records are released before out is made, and no basis record is built
// beside it.
void f4_learn_flat_zp32(const f4_input *in, uint32_t p, const f4_options *options, struct polys_zp32 *out,
                        f4_stats *stats);

// ---- validation of a learning run at a second prime ----
// A replay reduces only the rows that gave new basis elements, so it cannot
// see a row that vanished at the learning prime alone.  The validation
// therefore follows the learning run itself: every matrix of the run is
// reduced again at a second prime, with the rows that gave new basis
// elements and, for the rows that vanished, a few random combinations of
// them that must vanish too; the new basis elements of each step must come
// out as many, with the learnt leads, inside the learnt supports (a
// coefficient may vanish at the second prime).
typedef struct f4_valid {
  uint32_t p;             // the validation prime
  int status;             // F4_STATUS_NONE while the run holds at p, else the first reason it does not
  uint32_t **coeffs;      // per run polynomial: its residues at p on its learnt support, monic
  uint32_t cap;           // entries of coeffs
  uint32_t combinations;  // random combinations of a step's vanished rows (0: not yet chosen)
  uint64_t rng;           // state of the generator of their multipliers
  double seconds;         // time spent at p
} f4_valid;

// Status of a validation (besides those of f4_status): a row that vanished
// at the learning prime does not vanish at the validation prime.
enum { F4_STATUS_NOT_VANISHED = 6 };

// The most validation primes of one learning run.
enum { F4_VALIDATIONS_MAX = 2 };

// f4_learn_zp32 with a trace, validated as it runs (see above) at each of
// the ne primes e[0 ... ne - 1] (1 <= ne <= F4_VALIDATIONS_MAX, all != p):
// *status receives F4_STATUS_NONE when the learnt computation holds at all
// of them, else why not at the first (in that order) where it does not,
// whose prime goes to *at (e[0] on success): F4_STATUS_INPUT (a term that
// vanished at p does not vanish there), F4_STATUS_LEAD (a leading
// coefficient of an input vanishes there, or a new element has another
// lead), F4_STATUS_SUPPORT (a coefficient outside a learnt support),
// F4_STATUS_ZERO_ROW (fewer new elements), F4_STATUS_NOT_VANISHED (more).
// The run at p goes on to its end either way.  The options must record a
// trace, and trace must not be null.  *seconds (or null) receives the time
// spent at the validation primes, which the statistics' total includes.
f4_gb *f4_learn_validated_zp32(const f4_input *in, uint32_t p, const uint32_t *e, int ne, const f4_options *options,
                               f4_trace **trace, int *status, uint32_t *at, double *seconds, f4_stats *stats);

// The steps of the validation, called by the learning run: the inputs at
// V->p once the trace knows the run order of its inputs; one step's matrix
// reduced at V->p after its reduction at the learning prime, `nr` holding
// the step's new rows there (first ... first + nr->rows - 1 in the run
// table) and outcome the outcome of each of its rows (f4_row_outcome); the
// release of its arrays.
void valid_begin(f4_valid *V, const f4_trace *tr, const f4_input *in);
void valid_step(f4_valid *V, const f4_matrix *M, const uint8_t *outcome, const newrows_zp32 *nr, uint32_t first,
                int lanes, la_ws_zp32 *ws, sarn_arena *arena);
void valid_free(f4_valid *V);

// The input check of a replay at p: F4_STATUS_NONE when the input is the
// one the trace was learnt on as far as p shows (same counts and order,
// every term that vanished at the learning prime zero at p), else
// F4_STATUS_INPUT.
int f4_input_status(const f4_trace *tr, const f4_input *in, uint32_t p);
// The same without comparing the counts, the variables and the order (the
// input of the run itself, while the trace has no table yet).
int f4_dropped_terms_status(const f4_trace *tr, const f4_input *in, uint32_t p);
// The monic residues at p of the participating inputs on their kept terms,
// into coeffs[0 ... nparticipating - 1] (F4 allocation rule); F4_STATUS_NONE,
// or F4_STATUS_LEAD when a leading coefficient is not a unit modulo p.
int f4_input_coeffs(const f4_trace *tr, const f4_input *in, uint32_t p, uint32_t **coeffs);

// ---- replay ----
// A replay of the trace at p (the routine behind f4_apply_flat_zp32 and the
// self-check): with a basis output (gb not null) it may complete the trace's
// warm-up fields, without one it only reads the trace.  Writes the image to
// flat (when not null) or the basis to *gb on success; *status receives
// F4_STATUS_NONE or the refusal status on return.  Returns 1 on success, else 0.
int apply_run(f4_trace *trace, const f4_input *in, uint32_t p, uint32_t *flat, f4_gb **gb, int *status,
              const f4_options *opt, f4_stats *stats);
// The self-check of a learning run: replays the fresh trace at p with its
// warm-up and raises SARN_EINTERNAL unless it rebuilds the learnt basis;
// adds its time to the run's self-check seconds.
void f4_self_check(f4_trace *trace, const f4_input *in, uint32_t p, const f4_gb *learnt, const f4_options *opt,
                   f4_stats *stats);

}  // extern "C"

#endif
