// Row reduction by random combinations: the b lanes hold b random linear
// combinations of a whole block of rows to reduce, so that rows depending on
// the reducer rows and on the new rows cost no extraction of their own.  A
// block ends when it has given as many new rows as it has rows, or after a
// number of vanishing combinations that makes a false vanishing unlikely;
// its size adapts to keep about b - 1 new rows per block.
#include <string.h>

#include "groebner/la/la_build_impl.h"
#include "groebner/la/la_kernels_impl.h"
#include "runtime/sarn_sort.h"

namespace LA_NS {

// The generator state of each thread (this build's own).
static thread_local uint64_t f4_rand_state = 0x92D68CA2u;

static const uint64_t rand_gamma = 0x9E3779B97F4A7C15u;

uint64_t rand_state(void) { return f4_rand_state; }

uint32_t rand_draw(uint64_t *state, uint32_t p) {
  uint64_t z = (*state += rand_gamma);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  return 1 + (uint32_t)((z >> 32) % (p - 1));
}

// The least i >= 1 with 10^-9 p^i >= 1 (LA_RANDOM_FALSE_ZERO): a vanishing
// combination of rows that are still independent has probability 1/p, so i
// of them in a block are taken as proof that its rows are exhausted.
int rand_threshold(uint32_t p) {
  double x = LA_RANDOM_FALSE_ZERO;
  int i = 0;
  do {
    x *= (double)p;
    i++;
  } while (x < 1.0);
  return i;
}

namespace {

// The members of the lane reduction this variant builds on.
template <int B>
struct lane_members;

#define LA_RANDOM_USES(b)                                                                                  \
  template <>                                                                                              \
  struct lane_members<b> {                                                                                 \
    static void init(lane_work *w, state_k1 *st, const f4_matrix *mat, la_params_zp32 *req,                \
                     newrows_zp32 *nr, sarn_arena *arena) {                                                \
      work_init_b##b(w, st, mat, req, nr, arena);                                                          \
    }                                                                                                      \
    static void axpy(uint64_t *acc, uint8_t *flags, const f4_row *row, const uint32_t *u, uint64_t p2) {   \
      axpy_row_b##b(acc, flags, row, u, p2);                                                               \
    }                                                                                                      \
    static uint32_t extract(state_k1 *st, const uint64_t *acc, const uint32_t *list, uint32_t n,           \
                            uint64_t *vals, uint32_t lane) {                                               \
      return extract_lane_b##b(st, acc, list, n, vals, lane);                                              \
    }                                                                                                      \
    static int finish(lane_work *w, state_k1 *st, la_params_zp32 *req, newrows_zp32 *nr, int ok,           \
                      double t0) {                                                                         \
      return work_finish_b##b(w, st, req, nr, ok, t0);                                                     \
    }                                                                                                      \
  };

LA_RANDOM_USES(2)
LA_RANDOM_USES(4)
LA_RANDOM_USES(8)
LA_RANDOM_USES(16)

inline void log_block(la_block_log *log, uint32_t rows, uint32_t passes, uint32_t found) {
  if (!log) return;
  if (log->n < log->cap) {
    log->rows[log->n] = rows;
    log->passes[log->n] = passes;
    log->found[log->n] = found;
  }
  log->n++;
}

template <int B>
int random_reduce(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena,
                  la_block_log *log) {
  typedef lane_members<B> L;
  state_k1 st;
  lane_work w;
  L::init(&w, &st, mat, req, nr, arena);
  const typename Grp<B>::Mod k(&st);
  const uint32_t nlow = mat->nlow, npiv = st.npiv;
  uint64_t *acc = w.acc;
  uint8_t *flags = w.flags;
  const double t0 = sarn_clock();
  const uint32_t vanish = (uint32_t)rand_threshold(st.p);
  uint32_t size = LA_RANDOM_FIRST_BLOCK * B, g = 0;
  uint64_t done_rows = 0, done_new = 0;
  uint32_t u[B];
  int ok = 1;
  while (g < nlow) {
    const uint32_t rows = nlow - g < size ? nlow - g : size;
    uint32_t c0, w0;
    block_bounds(mat, g, rows, &c0, &w0);
    uint32_t found = 0, zeros = 0, passes = 0;
    bool block_done = false;
    while (!block_done) {
      passes++;
      // Lane l gets -sum u(r, l) row r over the block, the multipliers
      // drawn row by row, lane by lane.
      uint64_t s = f4_rand_state;
      for (uint32_t i = g; i < g + rows; i++) {
        for (uint32_t l = 0; l < B; l++) u[l] = rand_draw(&s, st.p);
        L::axpy(acc, flags, &mat->rows[i], u, st.p2);
      }
      f4_rand_state = s;
      eliminate_pivots<B>(mat, acc, flags, c0, k, f4_iota, nullptr);
      eliminate_new<B>(&st, acc, flags, w0, k, f4_iota);
      const uint32_t nl = collect_flagged(flags, w0, st.ncols, w.list);
      uint32_t live[B];
      normalize_listed<B>(acc, w.list, nl, k, live);
      for (uint32_t m = 0; m < B; m++) {
        const uint32_t t = live[m] ? L::extract(&st, acc, w.list, nl, w.vals, m) : 0;
        if (t == 0) {
          if (++zeros >= vanish) block_done = true;
          if (block_done) break;
          continue;
        }
        if (register_row_k1(&st, g, t) == LA_ROW_REFUSED) {
          ok = 0;
          block_done = true;
          break;
        }
        if (++found == rows) {
          block_done = true;
          break;
        }
        if (m + 1 < B) reduce_lanes_counted<B>(acc, &st.new_rows[st.col_scratch[0] - npiv], m, k, live);
      }
      clean_listed<B>(acc, flags, w.list, nl);
    }
    if (req->stats) req->stats->zero_rows += rows - found;
    log_block(log, rows, passes, found);
    if (!ok || g + rows >= nlow) break;
    done_rows += rows;
    done_new += found;
    g += rows;
    const uint64_t want = (B - 1) * done_rows / (done_new ? done_new : 1);
    size = want < B ? B : want > LA_RANDOM_MAX_BLOCK * B ? LA_RANDOM_MAX_BLOCK * B : (uint32_t)want;
  }
  return L::finish(&w, &st, req, nr, ok, t0);
}

}  // namespace

int lr_reduce_random_logged(int b, const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,
                            sarn_arena *arena, la_block_log *log) {
  switch (b) {
    case 2: return random_reduce<2>(mat, req, nr, arena, log);
    case 4: return random_reduce<4>(mat, req, nr, arena, log);
    case 16: return random_reduce<16>(mat, req, nr, arena, log);
    default: return random_reduce<8>(mat, req, nr, arena, log);
  }
}

int lr_reduce_random_b2(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  return random_reduce<2>(mat, req, nr, arena, nullptr);
}

int lr_reduce_random_b4(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  return random_reduce<4>(mat, req, nr, arena, nullptr);
}

int lr_reduce_random_b8(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  return random_reduce<8>(mat, req, nr, arena, nullptr);
}

int lr_reduce_random_b16(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  return random_reduce<16>(mat, req, nr, arena, nullptr);
}

}  // namespace LA_NS
