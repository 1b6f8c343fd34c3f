// Certified arc tracking: the curve part of a run context.
#include <string.h>

#include "bivariate/trk.h"
#include "bivariate/trk_impl.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"

extern "C" {

void trk_ctx_curve_init(trk_ctx *ctx, const bup_bz *P) {
  vemo_heap *h = sarn_default_heap();
  memset(ctx, 0, sizeof *ctx);
  ctx->P = P;
  ctx->degx = bup_bz_degx(P);
  int n = P->dim;
  ctx->n = n;
  size_t m = (size_t)(n > 0 ? n : 1);
  ctx->dP = (dup_bz *)vemo_alloc((uint32_t)(sizeof(dup_bz) * m), h);
  ctx->pj = (dsc_poly *)vemo_alloc((uint32_t)(sizeof(dsc_poly) * m), h);
  ctx->dpj = (dsc_poly *)vemo_alloc((uint32_t)(sizeof(dsc_poly) * m), h);
  ctx->fi64_ok = 1;
  for (int j = 0; j < n; j++) {
    vec_bz_init(&ctx->dP[j]);
    dup_bz_derivative(&ctx->dP[j], &P->data[j]);
    dup_bz_normalize(&ctx->dP[j]);
  }
  for (int j = 0; j < n; j++) {
    dsc_poly_init(&ctx->pj[j], &P->data[j]);
    dsc_poly_init(&ctx->dpj[j], &ctx->dP[j]);
    if ((P->data[j].dim > 0 && !ctx->pj[j].fi64_ok) || (ctx->dP[j].dim > 0 && !ctx->dpj[j].fi64_ok)) ctx->fi64_ok = 0;
  }
}

void trk_ctx_curve_clear(trk_ctx *ctx) {
  for (int j = 0; j < ctx->n; j++) {
    dsc_poly_clear(&ctx->pj[j]);
    dsc_poly_clear(&ctx->dpj[j]);
  }
  ctx->n = 0;
}

}  // extern "C"
