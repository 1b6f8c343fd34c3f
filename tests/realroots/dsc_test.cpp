// The isolation records: stack growth and stealing, node children and
// descents, changes of frame checked as maps of points, the merge of results
// with a scale and a reflection, isolating intervals and their order, and the
// survival of stacks across a collection.
#include "realroots/dsc.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <setjmp.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../poly/dup_support.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/vemo_gc.h"

namespace {



class Dsc : public InComputation {};

// A node (c, k) with every other field at its default.
struct Node {
  dsc_node n;
  Node(long c = 0, int k = 0) {
    dsc_node_init(&n);
    mpz_set_si(&n.c, c);
    n.k = k;
  }
  ~Node() { dsc_node_clear(&n); }
  Node(const Node &) = delete;
  Node &operator=(const Node &) = delete;
};

long cval(const dsc_node &n) { return mpz_get_si(&n.c); }

// ---------------------------------------------------------------------------
// Nodes

TEST_F(Dsc, NodeDefaultsChildrenAndDescent) {
  Node p(3, 2);
  EXPECT_EQ(p.n.sgn_lo, 3);
  EXPECT_EQ(p.n.var_lo, -1);
  EXPECT_EQ(p.n.newton_level, 4);
  EXPECT_EQ(p.n.newton_backoff, 1);
  EXPECT_EQ(p.n.parent_var, -1);
  p.n.sgn_lo = -1;
  p.n.sgn_hi = 1;
  p.n.var_lo = p.n.var_hi = 2;
  p.n.mid_done = 1;
  p.n.newton_raises = 2;
  p.n.parent_var = 5;
  p.n.streak = 4;
  p.n.prec = 128;
  p.n.trunc_order = 8;
  p.n.newton_wait = 6;

  Node l, r, d;
  dsc_node_child_left(&l.n, &p.n, 0);
  dsc_node_child_right(&r.n, &p.n, 0);
  EXPECT_EQ(cval(l.n), 6);
  EXPECT_EQ(cval(r.n), 7);
  for (const dsc_node *c : {&l.n, &r.n}) {
    EXPECT_EQ(c->k, 3);
    EXPECT_EQ(c->var_lo, -1);
    EXPECT_EQ(c->var_hi, -1);
    EXPECT_EQ(c->mid_done, 0);
    EXPECT_EQ(c->newton_raises, 0);
    EXPECT_EQ(c->parent_var, 5);  // copied; the engine overwrites it
    EXPECT_EQ(c->streak, 4);
    EXPECT_EQ(c->prec, 128);
    EXPECT_EQ(c->newton_wait, 6);
  }
  EXPECT_EQ(l.n.sgn_lo, -1);
  EXPECT_EQ(l.n.sgn_hi, 0);
  EXPECT_EQ(r.n.sgn_lo, 0);
  EXPECT_EQ(r.n.sgn_hi, 1);

  mpz_t s;
  mpz_init_set_si(s, 5);
  dsc_node_descend(&d.n, &p.n, 3, s);
  EXPECT_EQ(cval(d.n), 3 * 8 + 5);
  EXPECT_EQ(d.n.k, 5);
  EXPECT_EQ(d.n.sgn_lo, 3);
  EXPECT_EQ(d.n.sgn_hi, 3);
  EXPECT_EQ(d.n.var_lo, -1);
  EXPECT_EQ(d.n.parent_var, -1);
  EXPECT_EQ(d.n.mid_done, 0);
  EXPECT_EQ(d.n.streak, 4);
  EXPECT_EQ(d.n.trunc_order, 8);
  // In place: the parent becomes its own child.
  dsc_node_descend(&p.n, &p.n, 3, s);
  EXPECT_EQ(cval(p.n), 29);
  EXPECT_EQ(p.n.k, 5);
  dsc_node_child_right(&p.n, &p.n, -1);
  EXPECT_EQ(cval(p.n), 59);
  EXPECT_EQ(p.n.sgn_lo, -1);
  mpz_clear(s);

  dyad lo, hi;
  dyad_init(&lo);
  dyad_init(&hi);
  Node q(6, 3);
  dsc_node_left_dyad(&lo, &q.n);
  dsc_node_right_dyad(&hi, &q.n);
  EXPECT_EQ(mpz_get_si(lo.m), 3);  // canonical: 6/8 = 3/4
  EXPECT_EQ(lo.e, -2);
  EXPECT_EQ(mpz_get_si(hi.m), 7);
  EXPECT_EQ(hi.e, -3);
  dyad_clear(&lo);
  dyad_clear(&hi);
}

// ---------------------------------------------------------------------------
// Changes of frame

struct TransformCase {
  long c1;
  int k1;
  long c2;
  int k2;
  int e;
  long t;
  int scale_first;
};

TEST_F(Dsc, TransformTable) {
  const TransformCase cases[] = {
      {1, 1, 5, 3, -2, 1, 1},   // deeper
      {5, 3, 1, 1, 2, -1, 0},   // shallower: 4*1 - 5
      {0, 0, 3, 2, -2, 3, 1},   // from the root cell, c1 = 0
      {2, 2, 3, 2, 0, 1, 1},    // same depth
      {-3, 1, 7, 4, -3, 31, 1}, // negative cell: 7 - (-3)*8
  };
  for (const auto &tc : cases) {
    Node a(tc.c1, tc.k1), b(tc.c2, tc.k2);
    dsc_transform tr;
    dsc_transform_init(&tr);
    dsc_node_transform(&tr, &a.n, &b.n);
    EXPECT_EQ(tr.e, tc.e) << tc.c1 << "/" << tc.k1 << " -> " << tc.c2 << "/" << tc.k2;
    EXPECT_EQ(mpz_get_si(&tr.t), tc.t) << tc.c1 << "/" << tc.k1 << " -> " << tc.c2 << "/" << tc.k2;
    EXPECT_EQ(tr.scale_first, tc.scale_first);
    dsc_transform_clear(&tr);
  }
  // From the input: the root cell [0, 1] at depth 0.
  dsc_transform tr;
  dsc_transform_init(&tr);
  EXPECT_EQ(tr.e, 0);
  EXPECT_EQ(tr.scale_first, 1);
  Node b(5, 3), up(3, -2);
  dsc_node_transform(&tr, nullptr, &b.n);
  EXPECT_EQ(tr.e, -3);
  EXPECT_EQ(mpz_get_si(&tr.t), 5);
  EXPECT_EQ(tr.scale_first, 1);
  dsc_node_transform(&tr, nullptr, &up.n);  // the cell [12, 16]
  EXPECT_EQ(tr.e, 2);
  EXPECT_EQ(mpz_get_si(&tr.t), 12);
  EXPECT_EQ(tr.scale_first, 0);
  dsc_transform_clear(&tr);
}

// The point x of the target frame, as the source frame's coordinate the
// transform maps it to: 2^e (x + t) when scaling first, else 2^e x + t.
void mapped(mpq_t y, const dsc_transform &tr, long x) {
  mpq_t t, s;
  mpq_inits(t, s, nullptr);
  mpq_set_si(y, x, 1);
  mpq_set_z(t, &tr.t);
  mpq_set_ui(s, 1, 1);
  if (tr.e >= 0)
    mpq_mul_2exp(s, s, tr.e);
  else
    mpq_div_2exp(s, s, -tr.e);
  if (tr.scale_first) {
    mpq_add(y, y, t);
    mpq_mul(y, y, s);
  } else {
    mpq_mul(y, y, s);
    mpq_add(y, y, t);
  }
  mpq_clears(t, s, nullptr);
}

// The same point from the cells: x in the target frame is the global point
// (c2 + x)/2^k2, which is 2^k1 (that) - c1 in the source frame.
void expected_point(mpq_t y, const dsc_node *from, const dsc_node &to, long x) {
  mpq_t g, s;
  mpq_inits(g, s, nullptr);
  mpq_set_z(g, &to.c);
  mpq_set_si(s, x, 1);
  mpq_add(g, g, s);
  if (to.k >= 0)
    mpq_div_2exp(g, g, to.k);
  else
    mpq_mul_2exp(g, g, -to.k);
  if (from) {
    if (from->k >= 0)
      mpq_mul_2exp(g, g, from->k);
    else
      mpq_div_2exp(g, g, -from->k);
    mpq_set_z(s, &from->c);
    mpq_sub(g, g, s);
  }
  mpq_set(y, g);
  mpq_clears(g, s, nullptr);
}

TEST_F(Dsc, TransformMapsTheTargetCellOntoItsPlaceInTheSource) {
  std::mt19937_64 rng(7);
  mpq_t got, want;
  mpq_inits(got, want, nullptr);
  dsc_transform tr;
  dsc_transform_init(&tr);
  for (int trial = 0; trial < 400; trial++) {
    int k1 = (int)(rng() % 40) - 4, k2 = (int)(rng() % 40) - 4;
    Node a(0, k1), b(0, k2);
    mpz_set_ui(&a.n.c, rng() % 1000);
    mpz_set_ui(&b.n.c, rng());
    mpz_mul_2exp(&b.n.c, &b.n.c, (mp_bitcnt_t)(rng() % 20));
    if (rng() % 2) mpz_neg(&a.n.c, &a.n.c);
    bool root = trial % 5 == 0;
    dsc_node_transform(&tr, root ? nullptr : &a.n, &b.n);
    for (long x : {0L, 1L, 3L}) {
      mapped(got, tr, x);
      expected_point(want, root ? nullptr : &a.n, b.n, x);
      ASSERT_TRUE(mpq_equal(got, want)) << "trial " << trial << " x " << x;
    }
  }
  dsc_transform_clear(&tr);
  mpq_clears(got, want, nullptr);
}

// ---------------------------------------------------------------------------
// Stacks

TEST_F(Dsc, StackGrowsFromCapacityOneTo64) {
  dsc_stack s;
  dsc_stack_init(&s, 1);
  EXPECT_EQ(s.cap, 32);
  Node n;
  for (int i = 0; i < 33; i++) {
    mpz_set_si(&n.n.c, i);
    EXPECT_EQ(dsc_stack_push(&s, &n.n), i + 1);
  }
  EXPECT_EQ(s.cap, 64);
  EXPECT_EQ(s.high, 33);
  for (int i = 32; i >= 30; i--) {
    dsc_stack_pop(&n.n, &s);
    EXPECT_EQ(cval(n.n), i);
  }
  dsc_stack_push(&s, &n.n);
  EXPECT_EQ(s.high, 33);  // the high-water mark stays
  dsc_stack_clear(&s);
  EXPECT_EQ(s.nodes, nullptr);
  EXPECT_EQ(s.cap, 0);
  EXPECT_EQ(s.top, 0);
  EXPECT_EQ(s.bottom, 0);
}

TEST_F(Dsc, StealTakesTheBottomAndResetsAnEmptiedStack) {
  dsc_stack s;
  dsc_stack_init(&s, 16);
  EXPECT_EQ(s.cap, 16);
  Node n(99, 7), out(-4, 2);
  EXPECT_EQ(dsc_stack_steal(&out.n, &s), 0);
  EXPECT_EQ(cval(out.n), -4);  // untouched
  EXPECT_EQ(out.n.k, 2);
  for (int i = 0; i < 3; i++) {
    mpz_set_si(&n.n.c, 10 + i);
    dsc_stack_push(&s, &n.n);
  }
  EXPECT_EQ(dsc_stack_steal(&out.n, &s), 1);
  EXPECT_EQ(cval(out.n), 10);
  EXPECT_EQ(out.n.k, 7);
  EXPECT_EQ(s.bottom, 1);
  dsc_stack_pop(&out.n, &s);
  EXPECT_EQ(cval(out.n), 12);
  EXPECT_EQ(dsc_stack_steal(&out.n, &s), 1);  // the only live node
  EXPECT_EQ(cval(out.n), 11);
  EXPECT_EQ(s.bottom, 0);
  EXPECT_EQ(s.top, 0);
  EXPECT_EQ(dsc_stack_steal(&out.n, &s), 0);
  dsc_stack_clear(&s);
}

TEST_F(Dsc, GrowthAfterStealsKeepsOrderAndRestartsAtTheBottom) {
  dsc_stack s;
  dsc_stack_init(&s, 16);
  Node n, out;
  for (int i = 0; i < 16; i++) {
    mpz_set_si(&n.n.c, i);
    mpz_mul_2exp(&n.n.c, &n.n.c, 200);  // limbs of their own
    n.n.k = i;
    dsc_stack_push(&s, &n.n);
  }
  for (int i = 0; i < 5; i++) dsc_stack_steal(&out.n, &s);
  EXPECT_EQ(s.bottom, 5);
  // The pushed node lies in the array itself (a stale record below bottom).
  EXPECT_EQ(dsc_stack_push(&s, &s.nodes[2]), 12);
  EXPECT_EQ(s.cap, 32);
  EXPECT_EQ(s.bottom, 0);
  EXPECT_EQ(s.top, 12);
  for (int i = 0; i < 11; i++) {
    EXPECT_EQ(s.nodes[i].k, i + 5);
    mpz_t q;
    mpz_init(q);
    mpz_fdiv_q_2exp(q, &s.nodes[i].c, 200);
    EXPECT_EQ(mpz_get_si(q), i + 5);
    mpz_clear(q);
  }
  EXPECT_EQ(s.nodes[11].k, 2);
  // Records past the live ones are initialised and usable.
  for (int i = 12; i < s.cap; i++) mpz_set_ui(&s.nodes[i].c, 1);
  dsc_stack_clear(&s);
}

TEST_F(Dsc, StacksSurviveACollection) {
  mark_heap(h);
  dsc_result r;
  dsc_result_init(&r);
  Node n;
  for (int i = 0; i < 100; i++) {
    mpz_set_ui(&n.n.c, (unsigned long)i + 1);
    mpz_mul_2exp(&n.n.c, &n.n.c, 300);
    n.n.k = 301;
    dsc_stack_push(&r.isolated, &n.n);
    void *junk = vemo_alloc(1000, h);  // garbage between the live blocks
    memset(junk, 0xab, 1000);
  }
  dsc_stack_push(&r.exact, &n.n);
  uint64_t before = vemo_heap_bytes(h);
  dsc_result_set_root(&r);
  collecte_heap(h);
  EXPECT_LT(vemo_heap_bytes(h), before);
  for (int i = 0; i < 100; i++) {
    mpz_t q;
    mpz_init(q);
    mpz_fdiv_q_2exp(q, &r.isolated.nodes[i].c, 300);
    EXPECT_EQ(mpz_get_ui(q), (unsigned long)i + 1);
    mpz_clear(q);
  }
  // The collected stack still grows and clears.
  for (int i = 0; i < 100; i++) dsc_stack_push(&r.isolated, &n.n);
  EXPECT_EQ(r.isolated.top, 200);
  dsc_result_clear(&r);
  restore_heap(h);
  unmark_heap(h);
}

// ---------------------------------------------------------------------------
// Results

TEST_F(Dsc, ResultInitAndClear) {
  dsc_result r;
  dsc_result_init(&r);
  EXPECT_EQ(r.bound_pos, -1);
  EXPECT_EQ(r.bound_neg, -1);
  EXPECT_EQ(r.isolated.cap, 64);
  EXPECT_EQ(r.exact.cap, 16);
  EXPECT_EQ(r.undecided.cap, 16);
  EXPECT_EQ(r.nodes_done, 0);
  EXPECT_EQ(r.max_stack, 0);
  EXPECT_EQ(r.t_mid, 0.0);
  dsc_result_clear(&r);
  for (const dsc_stack *s : {&r.isolated, &r.exact, &r.undecided}) {
    EXPECT_EQ(s->nodes, nullptr);
    EXPECT_EQ(s->top, 0);
    EXPECT_EQ(s->bottom, 0);
  }
}

struct MergeCase {
  int which;  // 0 isolated, 1 exact, 2 undecided
  long c;
  int k, e, negate;
  bool merged;
  long c_out;
  int k_out;
};

TEST_F(Dsc, MergeMapsCellsBack) {
  const MergeCase cases[] = {
      {0, 0, 3, 2, 1, true, -1, 1},    // [0, 1/8] of P(4x) reflected: [-1/2, 0]
      {0, 5, 3, 0, 0, true, 5, 3},     // parallel workers: unchanged
      {0, 5, 3, -1, 0, true, 5, 4},
      {0, 5, 1, 3, 1, true, -6, -2},   // a depth below 0: the cell [-24, -20]
      {1, 0, 4, 1, 0, false, 0, 0},    // the root 0 is not merged
      {1, 0, 4, 1, 1, false, 0, 0},
      {1, 3, 2, 1, 1, true, -3, 1},
      {1, 3, 2, 1, 0, true, 3, 1},
      {2, 2, 5, 1, 1, true, -3, 4},
  };
  for (const auto &mc : cases) {
    dsc_result dst, src;
    dsc_result_init(&dst);
    dsc_result_init(&src);
    Node n(mc.c, mc.k);
    n.n.sgn_lo = -1;
    n.n.sgn_hi = 1;
    n.n.var_lo = n.n.var_hi = 1;
    dsc_stack *in[] = {&src.isolated, &src.exact, &src.undecided};
    dsc_stack *out[] = {&dst.isolated, &dst.exact, &dst.undecided};
    // Something already merged stays first.
    Node first(1, 1);
    dsc_stack_push(out[mc.which], &first.n);
    dsc_stack_push(in[mc.which], &n.n);
    dsc_result_accumulate(&dst, &src, mc.e, mc.negate);
    std::string what = std::to_string(mc.which) + ": " + std::to_string(mc.c) + "/2^" + std::to_string(mc.k);
    int total = 0;
    for (dsc_stack *s : out) total += s->top - s->bottom;
    ASSERT_EQ(total, mc.merged ? 2 : 1) << what;
    if (mc.merged) {
      const dsc_node &m = out[mc.which]->nodes[1];
      EXPECT_EQ(cval(m), mc.c_out) << what;
      EXPECT_EQ(m.k, mc.k_out) << what;
      EXPECT_EQ(m.sgn_lo, mc.negate ? 1 : -1) << what;
      EXPECT_EQ(m.sgn_hi, mc.negate ? -1 : 1) << what;
      EXPECT_EQ(m.var_lo, 1) << what;
    }
    dsc_result_clear(&dst);
    dsc_result_clear(&src);
  }
}

TEST_F(Dsc, MergeSumsCountersTakesMaximaAndKeepsBounds) {
  dsc_result dst, src;
  dsc_result_init(&dst);
  dsc_result_init(&src);
  // Every summed int counter gets a distinct value in both.
  int *summed[] = {&dst.nodes_done, &dst.cert_na, &dst.trunc_decided, &dst.pellet_one,
                   &dst.fallback_cells, &dst.pruned, &dst.mid_exact, &dst.mid_roots,
                   &dst.shifted_frames, &dst.scale_sum, &dst.frames, &dst.raise_newton};
  for (int *&p : summed) {
    size_t off = (char *)p - (char *)&dst;
    *p = 100;
    *(int *)((char *)&src + off) = 23;
  }
  for (int i = 0; i <= (int)(&dst.cert_na - &dst.nodes_done); i++) {
    (&dst.nodes_done)[i] = 1000 + i;
    (&src.nodes_done)[i] = i;
  }
  dst.t_count = 1.5;
  src.t_count = 0.25;
  src.t_mid = 2;
  dst.max_prec = 10;
  src.max_prec = 20;
  dst.max_bits = 30;
  src.max_bits = 20;
  dst.deepest = 4;
  src.deepest = 9;
  dst.max_stack = 7;
  src.max_stack = 3;
  dst.bound_pos = 5;
  src.bound_pos = 9;
  src.bound_neg = 8;
  dsc_result_accumulate(&dst, &src, 0, 0);
  for (int i = 0; i <= (int)(&dst.cert_na - &dst.nodes_done); i++) EXPECT_EQ((&dst.nodes_done)[i], 1000 + 2 * i);
  for (int *p : {&dst.fallback_cells, &dst.pruned, &dst.mid_exact, &dst.mid_roots, &dst.shifted_frames,
                 &dst.scale_sum, &dst.frames})
    EXPECT_EQ(*p, 123);
  EXPECT_EQ(dst.t_count, 1.75);
  EXPECT_EQ(dst.t_mid, 2.0);
  EXPECT_EQ(dst.max_prec, 20);
  EXPECT_EQ(dst.max_bits, 30);
  EXPECT_EQ(dst.deepest, 9);
  EXPECT_EQ(dst.max_stack, 7);
  EXPECT_EQ(dst.bound_pos, 5);
  EXPECT_EQ(dst.bound_neg, -1);
  dsc_result_clear(&dst);
  dsc_result_clear(&src);
}

// ---------------------------------------------------------------------------
// Options and roots

TEST_F(Dsc, OptionDefaults) {
  dsc_options o;
  memset(&o, 0x5a, sizeof o);
  dsc_options_default(&o);
  const int want[19] = {0, 0, 0, 1, 1, 1, 64, 0, 0, 2, 1, 1, 0, 1, -1, 0, 0, 1, 0};
  static_assert(sizeof(dsc_options) == 19 * sizeof(int));
  const int *got = &o.order;
  for (int i = 0; i < 19; i++) EXPECT_EQ(got[i], want[i]) << "slot " << i;
  EXPECT_EQ(o.cert_bits, -1);
  EXPECT_EQ(o.spare17, 1);
}

TEST_F(Dsc, RootsAreWrittenIsolatedFirstAndSortIncreasingly) {
  dsc_result r;
  dsc_result_init(&r);
  Node a(1, 1), b(-3, 2), x(2, 2), u(0, 5), gone(9, 9);
  dsc_stack_push(&r.isolated, &gone.n);
  dsc_stack_push(&r.isolated, &a.n);  // [1/2, 1]
  dsc_stack_push(&r.isolated, &b.n);  // [-3/4, -1/2]
  dsc_node tmp;
  dsc_node_init(&tmp);
  dsc_stack_steal(&tmp, &r.isolated);  // no longer live
  dsc_node_clear(&tmp);
  dsc_stack_push(&r.exact, &x.n);      // 1/2
  dsc_stack_push(&r.undecided, &u.n);  // not written
  dsc_root roots[3];
  ASSERT_EQ(dsc_result_roots(roots, &r), 3);
  EXPECT_EQ(roots[0].exact, 0);
  EXPECT_EQ(roots[1].exact, 0);
  EXPECT_EQ(roots[2].exact, 1);
  EXPECT_EQ(dyad_cmp(&roots[2].lo, &roots[2].hi), 0);
  qsort(roots, 3, sizeof(dsc_root), dsc_root_cmp);
  // [-3/4, -1/2], then the exact 1/2 before the interval starting at it.
  EXPECT_EQ(mpz_get_si(roots[0].lo.m), -3);
  EXPECT_EQ(roots[0].lo.e, -2);
  EXPECT_EQ(roots[1].exact, 1);
  EXPECT_EQ(roots[2].exact, 0);
  EXPECT_EQ(mpz_get_si(roots[2].hi.m), 1);
  EXPECT_EQ(roots[2].hi.e, 0);
  EXPECT_EQ(dsc_root_cmp(&roots[0], &roots[0]), 0);
  EXPECT_LT(dsc_root_cmp(&roots[1], &roots[2]), 0);  // equal lo, smaller hi
  EXPECT_GT(dsc_root_cmp(&roots[2], &roots[1]), 0);
  for (auto &rt : roots) {
    dyad_clear(&rt.lo);
    dyad_clear(&rt.hi);
  }
  dsc_result_clear(&r);
}

// The comparator of isolating intervals is handed to the C library's qsort,
// which holds a buffer of its own: an interrupt raised inside a comparison
// would jump out of qsort and lose it.  Comparisons allocate nothing, so they
// never poll: with a hook that interrupts at every poll the sort runs through
// and orders as exact rational comparison does.
int polls_seen;
void interrupt_at_every_poll() {
  polls_seen++;
  sarn_raise(SARN_EINTR, "interrupted");
}

int polls_left;
void interrupt_after_polls() {
  if (polls_left > 0 && --polls_left == 0) sarn_raise(SARN_EINTR, "interrupted");
}

// qsort by dsc_root_cmp under a frame with the hook set: 1 when it ran
// through, 0 when something raised.
int sort_under_interrupts(dsc_root *roots, int n) {
  sarn_error_frame f;
  if (setjmp(f.jb) != 0) {
    sarn_set_check_interrupt(nullptr);
    return 0;
  }
  sarn_error_install(&f);
  sarn_set_check_interrupt(interrupt_at_every_poll);
  qsort(roots, (size_t)n, sizeof(dsc_root), dsc_root_cmp);
  sarn_set_check_interrupt(nullptr);
  sarn_error_clear(&f);
  return 1;
}

TEST_F(Dsc, RootComparatorNeverRaisesInsideQsort) {
  // 2000 intervals in [1, 2): the same leading bit, exponents -10 to -209,
  // some sharing their lower end.
  const int n = 2000;
  std::mt19937_64 rng(5);
  std::vector<dsc_root> roots(n);
  mpz_t m;
  mpz_init(m);
  for (int i = 0; i < n; i++) {
    const int bits = 10 + i % 200;
    mpz_set_ui(m, 0);
    for (int b = 0; b < bits; b++)
      if (rng() & 1) mpz_setbit(m, b);
    mpz_setbit(m, bits);  // m / 2^bits in [1, 2)
    dyad_init(&roots[i].lo);
    dyad_init(&roots[i].hi);
    dyad_set_z_2exp(&roots[i].lo, m, -bits);
    if (i % 7 == 3) dyad_set(&roots[i].lo, &roots[i - 1].lo);
    mpz_add_ui(m, m, 1 + rng() % 3);
    dyad_set_z_2exp(&roots[i].hi, m, -bits);
    roots[i].exact = 0;
  }
  mpz_clear(m);
  // The expected order, by exact rational comparison.
  auto to_q = [](mpq_t q, const dyad *d) {
    mpq_set_z(q, d->m);
    if (d->e >= 0)
      mpq_mul_2exp(q, q, d->e);
    else
      mpq_div_2exp(q, q, -d->e);
  };
  std::vector<__mpq_struct> lo(n), hi(n);
  for (int i = 0; i < n; i++) {
    mpq_init(&lo[i]);
    mpq_init(&hi[i]);
    to_q(&lo[i], &roots[i].lo);
    to_q(&hi[i], &roots[i].hi);
  }
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    int c = mpq_cmp(&lo[a], &lo[b]);
    return c != 0 ? c < 0 : mpq_cmp(&hi[a], &hi[b]) < 0;
  });
  // Each record remembers where it came from through its exact flag.
  for (int i = 0; i < n; i++) roots[i].exact = i;
  polls_seen = 0;
  ASSERT_EQ(sort_under_interrupts(roots.data(), n), 1);
  EXPECT_EQ(polls_seen, 0);
  for (int i = 0; i < n; i++) {
    const int j = roots[i].exact;
    // Equal keys may come in either order: compare values, not indices.
    EXPECT_TRUE(mpq_equal(&lo[j], &lo[order[i]]) && mpq_equal(&hi[j], &hi[order[i]])) << i;
  }
  // The hook was live: the heap's own polls reach it.
  {
    sarn_error_frame f;
    if (setjmp(f.jb) == 0) {
      sarn_error_install(&f);
      sarn_set_check_interrupt(interrupt_at_every_poll);
      for (int i = 0; i < 100000; i++) sarn_heap_alloc(16);
      sarn_error_clear(&f);
    }
    sarn_set_check_interrupt(nullptr);
    EXPECT_GT(polls_seen, 0);
  }
  for (int i = 0; i < n; i++) {
    dyad_clear(&roots[i].lo);
    dyad_clear(&roots[i].hi);
    mpq_clear(&lo[i]);
    mpq_clear(&hi[i]);
  }
}

// An isolation interrupted at each of its polls in turn, then the sort of the
// roots of the run that finishes, under an interrupt at every poll: nothing
// is lost (the sanitizer build checks for leaks) and the sort runs through.
TEST_F(Dsc, IsolationInterruptedAtEachPollThenSortedRoots) {
  // T_40, the Chebyshev polynomial: 40 simple roots in (-1, 1).
  const int d = 40;
  vec_bz t0, t1, t2;
  vec_bz_init2(&t0, d + 1);
  vec_bz_init2(&t1, d + 1);
  vec_bz_init2(&t2, d + 1);
  mpz_set_ui(&t0.data[0], 1);
  mpz_set_ui(&t1.data[1], 1);
  for (int k = 2; k <= d; k++) {
    for (int j = 0; j <= d; j++) {
      mpz_set_ui(&t2.data[j], 0);
      if (j > 0) mpz_mul_2exp(&t2.data[j], &t1.data[j - 1], 1);
      mpz_sub(&t2.data[j], &t2.data[j], &t0.data[j]);
    }
    vec_bz_swap(&t0, &t1);
    vec_bz_swap(&t1, &t2);
  }
  dsc_options options;
  dsc_options_default(&options);
  options.threads = 1;
  int interrupted = 0;
  for (int k = 1;; k++) {
    SCOPED_TRACE(k);
    mark_heap(h);
    volatile int finished = 0;
    dsc_result R;
    sarn_error_frame f;
    if (setjmp(f.jb) == 0) {
      sarn_error_install(&f);
      polls_left = k;
      sarn_set_check_interrupt(interrupt_after_polls);
      dsc_result_init(&R);
      const int done = dsc_hyb_isolate(&R, &t1, nullptr, &options, 0);
      EXPECT_EQ(done, 1);
      sarn_set_check_interrupt(nullptr);
      sarn_error_clear(&f);
      finished = 1;
    } else {
      sarn_set_check_interrupt(nullptr);
      EXPECT_EQ(f.code, SARN_EINTR);
      interrupted++;
    }
    if (finished) {
      std::vector<dsc_root> roots(d);
      ASSERT_EQ(dsc_result_roots(roots.data(), &R), d);
      EXPECT_EQ(sort_under_interrupts(roots.data(), d), 1);
      for (int i = 1; i < d; i++) EXPECT_LT(dyad_cmp(&roots[i - 1].hi, &roots[i].lo), 1);
      for (auto &r : roots) {
        dyad_clear(&r.lo);
        dyad_clear(&r.hi);
      }
      dsc_result_clear(&R);
    }
    restore_heap(h);
    unmark_heap(h);
    if (finished) break;
  }
  EXPECT_GT(interrupted, 0);
  vec_bz_clear(&t2);
  vec_bz_clear(&t1);
  vec_bz_clear(&t0);
}

TEST_F(Dsc, LiveResultIsPublishedOnlyWhenWantedAndWithdrawnByItsOwner) {
  dsc_result a, b;
  sarn_dsc_live_wanted = 0;
  sarn_dsc_live_result = nullptr;
  dsc_live_publish(&a);
  EXPECT_EQ(sarn_dsc_live_result, nullptr);
  sarn_dsc_live_wanted = 1;
  dsc_live_publish(&a);
  dsc_live_publish(&b);
  EXPECT_EQ(sarn_dsc_live_result, &b);  // the most recent wins
  dsc_live_withdraw(&a);                // a no longer holds it
  EXPECT_EQ(sarn_dsc_live_result, &b);
  dsc_live_withdraw(&b);
  EXPECT_EQ(sarn_dsc_live_result, nullptr);
  sarn_dsc_live_wanted = 0;
}

TEST_F(Dsc, LiveResultUnderConcurrentWorkers) {
  // Workers publish and withdraw their results while a host watches: every
  // pointer seen is null or one of the results, and the last withdrawal
  // leaves null.
  constexpr int W = 4;
  dsc_result results[W];
  sarn_dsc_live_result = nullptr;
  sarn_dsc_live_wanted = 1;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread host([&] {
    while (!stop.load()) {
      dsc_result *r = std::atomic_ref<dsc_result *>(sarn_dsc_live_result).load(std::memory_order_acquire);
      if (r && (r < results || r >= results + W)) bad++;
    }
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < W; i++)
    workers.emplace_back([&, i] {
      for (int k = 0; k < 2000; k++) {
        dsc_live_publish(&results[i]);
        dsc_live_withdraw(&results[i]);
      }
    });
  for (auto &t : workers) t.join();
  stop = true;
  host.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(sarn_dsc_live_result, nullptr);
  sarn_dsc_live_wanted = 0;
}

}  // namespace
