// Rounding-mode guards: the saved MXCSR comes back on leave and on a raise.
#include "poly/fi_round.h"

#include <xmmintrin.h>

namespace {

constexpr unsigned rounding_field = 0x6000;  // bits 13 and 14
constexpr unsigned toward_plus_inf = 0x4000;
constexpr unsigned to_nearest = 0x0000;

void put_back(void *guard) { _mm_setcsr(static_cast<fi_round_guard *>(guard)->mxcsr); }

void enter(fi_round_guard *g, unsigned mode) {
  unsigned word = _mm_getcsr();
  g->mxcsr = word;
  sarn_cleanup_push(&g->cleanup, put_back, g);
  _mm_setcsr((word & ~rounding_field) | mode);
}

}  // namespace

void fi_round_up_enter(fi_round_guard *g) { enter(g, toward_plus_inf); }

void fi_round_near_enter(fi_round_guard *g) { enter(g, to_nearest); }

void fi_round_leave(fi_round_guard *g) {
  sarn_cleanup_pop(&g->cleanup);
  _mm_setcsr(g->mxcsr);
}
