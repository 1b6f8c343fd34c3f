// Records of the Descartes isolators: nodes, changes of frame, cell stacks,
// results and their merge, options and isolating intervals.
#include "realroots/dsc.h"

#include <stddef.h>
#include <string.h>

#include <atomic>

#include "realroots/dsc_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

// Stores the cells of the bisection tree and moves them between worker stacks, results and
// callers. Cells are copied into a stack at its top and taken from there, or from the bottom by
// another worker, so each record keeps its own integer. A finished run's result can be folded into
// another, which maps its cells back from a scaled or reflected frame and adds up the statistics.
// The final cells become pairs of dyadic end points. Callers must lock shared stacks themselves;
// only the live-view globals are accessed atomically.
int sarn_dsc_live_wanted = 0;
dsc_result *sarn_dsc_live_result = nullptr;

namespace {

// Every int field of a node after its GMP integer, in order.
void node_defaults(dsc_node *n) {
  n->k = 0;
  n->sgn_lo = DSC_SGN_UNKNOWN;
  n->sgn_hi = DSC_SGN_UNKNOWN;
  n->var_lo = -1;
  n->var_hi = -1;
  n->newton_level = 4;
  n->trunc_order = 0;
  n->trunc_doublings = 0;
  n->trunc_off = 0;
  n->split_count = 0;
  n->mid_done = 0;
  n->newton_wait = 0;
  n->newton_backoff = 1;
  n->newton_raises = 0;
  n->parent_var = -1;
  n->streak = 0;
  n->prec = 0;
}

// The int fields of src into dst (the integer is left alone).
void copy_ints(dsc_node *dst, const dsc_node *src) {
  // The memcpy also overwrites dst's integer header with src's. Putting the saved one back keeps
  // the two nodes from sharing limbs, which would lose dst's own and have src's cleared twice.
  bz keep = dst->c;
  memcpy(dst, src, sizeof *dst);
  dst->c = keep;
}

// The records come back raw: each must be initialised, or overwritten bitwise by an initialised
// one, before any GMP call touches it.
dsc_node *node_array(int cap) {
  return static_cast<dsc_node *>(sarn_heap_alloc((size_t)cap * sizeof(dsc_node)));
}

void init_nodes(dsc_node *a, int from, int to) {
  for (int i = from; i < to; i++) dsc_node_init(&a[i]);
}

void clear_nodes(dsc_node *a, int from, int to) {
  for (int i = from; i < to; i++) dsc_node_clear(&a[i]);
}

// Doubles a full stack (32 below 16 records), moving the live records to the
// front of the new array bitwise so that no integer is copied or cleared
// twice.
void stack_grow(dsc_stack *s) {
  int cap = s->cap >= 16 ? 2 * s->cap : 32;
  int live = dsc_stack_live(s);
  dsc_node *a = node_array(cap);
  // With bottom 3, top 32 and cap 32, the 29 live records land in 0 to 28, slots 29 to 63 are
  // initialised afresh, and only the old slots 0 to 2 are cleared below.
  if (live > 0) memcpy(a, s->nodes + s->bottom, (size_t)live * sizeof(dsc_node));
  init_nodes(a, live, cap);
  if (s->nodes) {
    clear_nodes(s->nodes, 0, s->bottom);
    clear_nodes(s->nodes, s->top, s->cap);
    vemo_free(s->nodes, sarn_default_heap());
  }
  s->nodes = a;
  s->top = live;
  s->bottom = 0;
  s->cap = cap;
}

// Pushes the live nodes of src onto dst after mapping each back from the
// frame scaled by 2^e (and reflected when negate).
void merge_cells(dsc_stack *dst, dsc_stack *src, int e, int negate) {
  for (int i = src->bottom; i < src->top; i++) {
    dsc_node *n = &src->nodes[i];
    if (negate) {
      // Reflection turns [c/2^k, (c+1)/2^k] into [-(c+1)/2^k, -c/2^k], so the new numerator is
      // -(c+1) and the end signs trade places. For c = 2, k = 3, the cell [2/8, 3/8] becomes c =
      // -3, which is [-3/8, -2/8].
      mpz_add_ui(&n->c, &n->c, 1);
      mpz_neg(&n->c, &n->c);
      int t = n->sgn_lo;
      n->sgn_lo = n->sgn_hi;
      n->sgn_hi = t;
    }
    // A point y of the scaled frame is 2^e y in the original one, so c/2^k becomes c/2^(k-e): with
    // e = 3, c/32 turns into c/4. The depth may become negative.
    n->k -= e;
    dsc_stack_push(dst, n);
  }
}

void merge_roots(dsc_stack *dst, dsc_stack *src, int e, int negate) {
  for (int i = src->bottom; i < src->top; i++) {
    dsc_node *n = &src->nodes[i];
    // Zero is its own image under scaling and reflection, so merging a plain and a reflected run
    // would otherwise list the same root twice.
    if (mpz_sgn(&n->c) == 0) continue;
    n->k -= e;
    if (negate) {
      // An exact root is a point, not a cell, so its numerator is negated without the added 1 that
      // merge_cells needs.
      mpz_neg(&n->c, &n->c);
      int t = n->sgn_lo;
      n->sgn_lo = n->sgn_hi;
      n->sgn_hi = t;
    }
    dsc_stack_push(dst, n);
  }
}

int imax(int a, int b) { return a > b ? a : b; }

}  // namespace

// ---------------------------------------------------------------------------
// Nodes

void dsc_node_init(dsc_node *node) {
  mpz_init(&node->c);
  node_defaults(node);
}

void dsc_node_clear(dsc_node *node) { mpz_clear(&node->c); }

void dsc_node_init_root(dsc_node *node) { dsc_node_init(node); }

void dsc_node_set(dsc_node *dst, const dsc_node *src) {
  if (dst == src) return;
  mpz_set(&dst->c, &src->c);
  copy_ints(dst, src);
}

void dsc_node_set_root(dsc_node *node) { bz_set_root(&node->c); }

// Halving (c, k) gives the left child (2c, k+1) and the right child (2c+1, k+1): [3/4, 1] splits
// into 6/8 to 7/8 and 7/8 to 1. The argument sgn is the sign at the midpoint, the one end the
// child does not inherit. The variation bounds described the parent and are dropped, while
// parent_var stays as copied.
void dsc_node_child_left(dsc_node *child, const dsc_node *parent, int sgn) {
  dsc_node_set(child, parent);
  mpz_mul_2exp(&child->c, &child->c, 1);
  child->k += 1;
  child->sgn_hi = sgn;
  child->var_lo = child->var_hi = -1;
  child->mid_done = 0;
  child->newton_raises = 0;
}

void dsc_node_child_right(dsc_node *child, const dsc_node *parent, int sgn) {
  dsc_node_set(child, parent);
  mpz_mul_2exp(&child->c, &child->c, 1);
  mpz_add_ui(&child->c, &child->c, 1);
  child->k += 1;
  child->sgn_lo = sgn;
  child->var_lo = child->var_hi = -1;
  child->mid_done = 0;
  child->newton_raises = 0;
}

// Goes a levels down at once, to the subcell numbered s from the left; s must lie in 0 to 2^a - 1
// to stay inside the parent. From (3, 2) with a = 2 and s = 1 the result is (13, 4), that is 13/16
// to 14/16. As child's integer is overwritten before s is added, s must not be that integer. Both
// end signs are forgotten, even the left one when s is 0.
void dsc_node_descend(dsc_node *child, const dsc_node *parent, int a, const bz *s) {
  dsc_node_set(child, parent);
  mpz_mul_2exp(&child->c, &child->c, (mp_bitcnt_t)a);
  mpz_add(&child->c, &child->c, s);
  child->k += a;
  child->sgn_lo = child->sgn_hi = DSC_SGN_UNKNOWN;
  child->var_lo = child->var_hi = -1;
  child->mid_done = 0;
  child->newton_raises = 0;
  child->parent_var = -1;
}

void dsc_node_left_dyad(dyad *out, const dsc_node *node) { dyad_set_z_2exp(out, &node->c, -node->k); }

void dsc_node_right_dyad(dyad *out, const dsc_node *node) {
  mpz_t t;
  mpz_init(t);
  mpz_add_ui(t, &node->c, 1);
  dyad_set_z_2exp(out, t, -node->k);
  mpz_clear(t);
}

// ---------------------------------------------------------------------------
// Changes of frame

void dsc_transform_init(dsc_transform *tr) {
  tr->e = 0;
  mpz_init(&tr->t);
  tr->scale_first = 1;
}

void dsc_transform_clear(dsc_transform *tr) { mpz_clear(&tr->t); }

void dsc_node_transform(dsc_transform *tr, const dsc_node *from, const dsc_node *to) {
  int k2 = to->k;
  if (!from) {
    tr->e = -k2;
    // The root cell is (0, 0), so this is the general case below with k1 = 0 and a zero numerator.
    if (k2 < 0) {
      tr->scale_first = 0;
      mpz_mul_2exp(&tr->t, &to->c, (mp_bitcnt_t)(-(long)k2));
    } else {
      tr->scale_first = 1;
      mpz_set(&tr->t, &to->c);
    }
    return;
  }
  int k1 = from->k;
  long e = (long)k1 - (long)k2;
  tr->e = (int)e;
  if (e > 0) {
    // Shallower target: shift to the target's left end in the old units.
    tr->scale_first = 0;
    // A point x of the target is 2^e x + (2^e c2 - c1) in the source's coordinate, where c1 and c2
    // are the two numerators. Shifting first keeps t an integer.
    mpz_mul_2exp(&tr->t, &to->c, (mp_bitcnt_t)e);
    mpz_sub(&tr->t, &tr->t, &from->c);
  } else {
    // Here the same map reads 2^e (x + t) with t = c2 - c1 2^(-e), an integer when scaling comes
    // first. From (1, 1) to (5, 3), e = -2 and t = 5 - 4 = 1, so x from 0 to 1 covers 1/4 to 1/2
    // of the source cell.
    tr->scale_first = 1;
    if (mpz_sgn(&from->c) == 0) {
      mpz_set(&tr->t, &to->c);
    } else {
      // from->c may be to->c's own integer only when the cells coincide.
      mpz_t t;
      mpz_init(t);
      mpz_mul_2exp(t, &from->c, (mp_bitcnt_t)(-e));
      mpz_sub(&tr->t, &to->c, t);
      mpz_clear(t);
    }
  }
}

// ---------------------------------------------------------------------------
// Stacks

void dsc_stack_init(dsc_stack *stack, int cap) {
  if (cap < 16) cap = 32;
  stack->nodes = node_array(cap);
  init_nodes(stack->nodes, 0, cap);
  stack->bottom = stack->top = stack->high = 0;
  stack->cap = cap;
}

void dsc_stack_clear(dsc_stack *stack) {
  if (stack->nodes) {
    clear_nodes(stack->nodes, 0, stack->cap);
    vemo_free(stack->nodes, sarn_default_heap());
  }
  // With top and cap both 0, the next push sees a full stack and allocates again, so a cleared
  // stack can be reused. The field high is kept.
  stack->nodes = nullptr;
  stack->bottom = stack->top = stack->cap = 0;
}

void dsc_stack_set_root(dsc_stack *stack) {
  if (!stack->nodes) return;
  set_object(sarn_default_heap(), (void **)&stack->nodes, (uint32_t)((uint64_t)stack->cap * sizeof(dsc_node)), 0);
  // Dead slots are registered too, since a later push writes into the integers they already hold.
  for (int i = 0; i < stack->cap; i++) bz_set_root(&stack->nodes[i].c);
}

int dsc_stack_push(dsc_stack *stack, const dsc_node *node) {
  if (stack->top == stack->cap) {
    // The node may lie in this very array: keep a copy across the growth.
    if (stack->nodes && node >= stack->nodes && node < stack->nodes + stack->cap) {
      dsc_node tmp;
      dsc_node_init(&tmp);
      dsc_node_set(&tmp, node);
      stack_grow(stack);
      dsc_node_set(&stack->nodes[stack->top], &tmp);
      dsc_node_clear(&tmp);
    } else {
      stack_grow(stack);
      dsc_node_set(&stack->nodes[stack->top], node);
    }
  } else {
    dsc_node_set(&stack->nodes[stack->top], node);
  }
  stack->top++;
  int live = dsc_stack_live(stack);
  if (live > stack->high) stack->high = live;
  return live;
}

void dsc_stack_pop(dsc_node *out, dsc_stack *stack) {
  // The slot keeps its initialised integer, so the next push can copy into it without another
  // init.
  stack->top--;
  dsc_node_set(out, &stack->nodes[stack->top]);
}

int dsc_stack_steal(dsc_node *out, dsc_stack *stack) {
  if (stack->top <= stack->bottom) return 0;
  dsc_node_set(out, &stack->nodes[stack->bottom]);
  // Taking the last cell rewinds the stack to the front of its array. Otherwise stolen slots stay
  // unused below bottom until stack_grow compacts the array.
  if (dsc_stack_live(stack) == 1)
    stack->bottom = stack->top = 0;
  else
    stack->bottom++;
  return 1;
}

// ---------------------------------------------------------------------------
// Results

void dsc_result_init(dsc_result *result) {
  // Must come before the stacks are set up, or it would wipe their array pointers.
  memset(result, 0, sizeof *result);
  dsc_stack_init(&result->isolated, 64);
  dsc_stack_init(&result->exact, 16);
  dsc_stack_init(&result->undecided, 16);
  result->bound_pos = -1;
  result->bound_neg = -1;
}

void dsc_result_clear(dsc_result *result) {
  dsc_stack_clear(&result->isolated);
  dsc_stack_clear(&result->exact);
  dsc_stack_clear(&result->undecided);
}

void dsc_result_set_root(dsc_result *result) {
  dsc_stack_set_root(&result->isolated);
  dsc_stack_set_root(&result->exact);
  dsc_stack_set_root(&result->undecided);
}

// The nodes of src are rewritten in place and its stacks are not emptied, so merging the same src
// again would map its cells twice.
void dsc_result_accumulate(dsc_result *dst, dsc_result *src, int e, int negate) {
  merge_cells(&dst->isolated, &src->isolated, e, negate);
  merge_roots(&dst->exact, &src->exact, e, negate);
  merge_cells(&dst->undecided, &src->undecided, e, negate);

  // The 35 counters from nodes_done to cert_na are consecutive ints.
  static_assert(offsetof(dsc_result, cert_na) - offsetof(dsc_result, nodes_done) == 34 * sizeof(int));
  // The loop walks the counters through one pointer, so a new summed int has to sit between
  // nodes_done and cert_na, with the 34 in the assertion raised to match.
  int *d = &dst->nodes_done;
  const int *s = &src->nodes_done;
  for (int i = 0; i <= (int)(&dst->cert_na - &dst->nodes_done); i++) d[i] += s[i];
  dst->t_count += src->t_count;
  dst->t_frame += src->t_frame;
  dst->t_newton += src->t_newton;
  dst->t_mid += src->t_mid;
  dst->max_prec = imax(dst->max_prec, src->max_prec);
  dst->max_bits = imax(dst->max_bits, src->max_bits);
  dst->fallback_cells += src->fallback_cells;
  dst->pruned += src->pruned;
  dst->mid_exact += src->mid_exact;
  dst->mid_roots += src->mid_roots;
  dst->shifted_frames += src->shifted_frames;
  dst->scale_sum += src->scale_sum;
  dst->frames += src->frames;
  dst->deepest = imax(dst->deepest, src->deepest);
  dst->max_stack = imax(dst->max_stack, src->max_stack);
}

// ---------------------------------------------------------------------------
// Options and roots

void dsc_options_default(dsc_options *o) {
  o->order = 0;
  o->max_roots = 0;
  o->max_depth = 0;
  o->quick_split = 1;
  o->newton = 1;
  o->exclusion = 1;
  o->start_prec = 64;
  o->bits_prec = 0;
  o->pellet = 0;
  o->trunc_mode = 2;
  o->count_method = 1;
  o->threads = 1;
  o->recompute_up = 0;
  o->fi64_pass = 1;
  o->cert_bits = -1;
  o->squarefree = 0;
  o->newton_streak = 0;
  o->spare17 = 1;
  o->spare18 = 0;
}

// The array out needs room for the live cells of both stacks. Undecided cells are not reported,
// and the order is that of the stacks, not of the line.
int dsc_result_roots(dsc_root *out, const dsc_result *result) {
  int w = 0;
  const dsc_stack *iso = &result->isolated, *ex = &result->exact;
  for (int i = iso->bottom; i < iso->top; i++, w++) {
    dyad_init(&out[w].lo);
    dyad_init(&out[w].hi);
    dsc_node_left_dyad(&out[w].lo, &iso->nodes[i]);
    dsc_node_right_dyad(&out[w].hi, &iso->nodes[i]);
    out[w].exact = 0;
  }
  for (int i = ex->bottom; i < ex->top; i++, w++) {
    dyad_init(&out[w].lo);
    dyad_init(&out[w].hi);
    dsc_node_left_dyad(&out[w].lo, &ex->nodes[i]);
    dyad_set(&out[w].hi, &out[w].lo);
    out[w].exact = 1;
  }
  return w;
}

int dsc_root_cmp(const void *a, const void *b) {
  const dsc_root *x = static_cast<const dsc_root *>(a), *y = static_cast<const dsc_root *>(b);
  int c = dyad_cmp(&x->lo, &y->lo);
  // When an exact root is also the left end of an open interval, the root sorts first: 1/2 with hi
  // = 1/2 precedes (1/2, 3/4).
  if (c == 0) c = dyad_cmp(&x->hi, &y->hi);
  return (c > 0) - (c < 0);
}

// ---------------------------------------------------------------------------
// Live view

void dsc_live_publish(dsc_result *result) {
  // The flag only gates the store, so a relaxed load is enough. The release store lets a reader
  // that loads the pointer with acquire see the fields written before publication.
  if (std::atomic_ref<int>(sarn_dsc_live_wanted).load(std::memory_order_relaxed))
    std::atomic_ref<dsc_result *>(sarn_dsc_live_result).store(result, std::memory_order_release);
}

// Clears the pointer only while it still names this result, so a worker that published later keeps
// its entry. The local copy is needed because a failed exchange overwrites expected.
void dsc_live_withdraw(dsc_result *result) {
  dsc_result *expected = result;
  std::atomic_ref<dsc_result *>(sarn_dsc_live_result)
      .compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel, std::memory_order_relaxed);
}
