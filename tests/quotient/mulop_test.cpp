// Multiplication operators: products against the table's on random vectors
// (also in place) for every fixture and variable, the shape figures, a
// permutation-only operator, D = 1, an incomplete table, the product
// callback that assembles once, and the products' timer slot.
#include "quotient/mulop.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quotient/mulop_impl.h"
#include "quotient/rur_steps_impl.h"
#include "quotient_fixtures.h"
#include "test_support.h"

namespace {

using qfix::Built;
using qfix::Fixture;
using qfix::Vec;

// Checks that an operator assembled from a table for one variable multiplies vectors as the table
// itself does. A test typically builds a fixture, completes its table, assembles the operator,
// applies it and then clears operator and fixture. Completion has to precede assembly, which
// raises on missing rows. Columns that merely move a coordinate are kept as source and destination
// pairs, and the rest go into a dense block, so the tests look at both the products and this
// split.
class Mulop : public MarkedHeapTest {};

TEST_F(Mulop, ApplyEqualsTheTableProduct) {
  std::vector<Fixture> all = qfix::matrix_fixtures();
  for (Fixture &f : qfix::kf_fixtures()) all.push_back(f);
  std::mt19937_64 rng(17);
  for (const Fixture &f : all) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    for (int v = 0; v < f.n; v++) {
      mulop_zp32 op;
      mulop_zp32_assemble(&op, &b.t, v);
      ASSERT_EQ(op.dim, D);
      // Each of the D columns is either a singleton or dense. The block keeps room for D entries
      // even when no column is dense.
      ASSERT_EQ(op.nsingle + op.ndense, D);
      EXPECT_EQ(op.block.dim, D * std::max(op.ndense, 1));
      for (int round = 0; round < 4; round++) {
        Vec x(D), want(D), got(D);
        // Three rounds mix random residues with about one third zeros; the last fills x with p -
        // 1, the largest residue.
        for (auto &c : x) c = round == 3 ? f.p - 1 : (rng() % 3 ? (uint32_t)(rng() % f.p) : 0);
        ASSERT_EQ(table_zp32_mul_var(&b.t, x.data(), D, v, want.data()), 1);
        // The same product by plain modular arithmetic on the stored rows.
        Vec ref(D, 0);
        for (int j = 0; j < D; j++) {
          if (!x[j]) continue;
          // Entry v * D + j of the quotient's table names the stored row for x_v times basis
          // element j. The product is the sum of these rows weighted by x[j].
          Vec col = qfix::row_of(b.t, b.q.table.data[(size_t)v * D + j]);
          for (int t = 0; t < D; t++) ref[t] = qfix::addm(ref[t], qfix::mulm(x[j], col[t], f.p), f.p);
        }
        ASSERT_EQ(want, ref) << f.name << " x" << v;
        mulop_zp32_apply(got.data(), &op, x.data(), &b.t);
        ASSERT_EQ(got, want) << f.name << " x" << v;
        // Output and input are the same vector here, so the operator must not lose an entry of x
        // before it has used it. This overwrites x and therefore comes after the other
        // comparisons.
        mulop_zp32_apply(x.data(), &op, x.data(), &b.t);  // in place
        ASSERT_EQ(x, want) << f.name << " x" << v << " in place";
      }
      // The output starts at 5, so a product that added to it or skipped a coordinate would show.
      Vec zero(D, 0), out(D, 5);
      mulop_zp32_apply(out.data(), &op, zero.data(), &b.t);
      EXPECT_EQ(out, zero);
      mulop_zp32_clear(&op);
      EXPECT_EQ(op.dim, 0);
      EXPECT_EQ(op.ndense, 0);
    }
    release(&b);
  }
}

TEST_F(Mulop, Shape) {
  // x^2 - a: x 1 = x is a singleton, x x = a is the dense column [a, 0].
  const uint32_t a = 12345;
  // Coefficients run from the constant term up: -a, 0, 1.
  Fixture f = qfix::tensor("x^2 - a", {{qfix::subm(0, a, qfix::P30), 0, 1}}, qfix::P30);
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  mulop_zp32 op;
  mulop_zp32_assemble(&op, &b.t, 0);
  EXPECT_EQ(op.nsingle, 1);
  EXPECT_EQ(op.single_src.data[0], 0);
  EXPECT_EQ(op.single_dst.data[0], 1);
  ASSERT_EQ(op.ndense, 1);
  EXPECT_EQ(op.dense_col.data[0], 1);
  EXPECT_EQ(op.dense_len.data[0], 2);
  EXPECT_EQ(Vec(op.block.data, op.block.data + 2), (Vec{a, 0}));
  mulop_shape s;
  mulop_zp32_shape(&s, &op);
  EXPECT_EQ(s.singletons, 1);
  EXPECT_EQ(s.dense, 1);
  // The singleton counts one entry and the dense column its length 2; of [a, 0] just one entry is
  // nonzero, giving 3 entries and 2 nonzeros.
  EXPECT_EQ(s.entries, 1 + 2);
  EXPECT_EQ(s.nonzeros, 1 + 1);
  mulop_zp32_clear(&op);
  release(&b);
  // On katsura-6 the figures count the block's stored rows.
  Fixture k6 = qfix::kf_fixtures()[0];
  qfix::build(&b, k6);
  table_zp32_full(&b.t);
  mulop_zp32_assemble(&op, &b.t, k6.n - 1);
  mulop_zp32_shape(&s, &op);
  int entries = op.nsingle, nonzeros = op.nsingle;
  for (int j = 0; j < b.q.dim; j++) {
    const int k = b.q.table.data[(k6.n - 1) * b.q.dim + j];
    // Rows of stored length 1 are the singletons already counted through nsingle, so adding them
    // again would count them twice.
    if (b.t.row_len.data[k] == 1) continue;
    entries += b.t.row_len.data[k];
    for (uint32_t x : qfix::row_of(b.t, k)) nonzeros += x != 0;
  }
  EXPECT_EQ(s.entries, entries);
  EXPECT_EQ(s.nonzeros, nonzeros);
  EXPECT_LT(s.nonzeros, s.entries + 1);
  mulop_zp32_clear(&op);
  release(&b);
}

TEST_F(Mulop, SingletonsOnly) {
  // A permutation of four coordinates: no dense column, a block of D zeros.
  Fixture f = qfix::tensor("x^4 - 1", {{qfix::P30 - 1, 0, 0, 0, 1}}, qfix::P30);
  Built b;
  qfix::build(&b, f);
  // The operator is filled by hand instead of assembled, so its fields must be set consistently,
  // empty dense vectors included, before apply and clear use them.
  mulop_zp32 op;
  op.dim = 4;
  op.nsingle = 4;
  op.ndense = 0;
  const int src[4] = {0, 1, 2, 3}, dst[4] = {2, 0, 3, 1};
  vec_intgr_init2(&op.single_src, 4);
  vec_intgr_init2(&op.single_dst, 4);
  std::copy(src, src + 4, op.single_src.data);
  std::copy(dst, dst + 4, op.single_dst.data);
  vec_intgr_init(&op.dense_col);
  vec_intgr_init(&op.dense_len);
  vec_zp32_init2(&op.block, 4);
  // Entry src[i] moves to dst[i]: 7 goes to 2, 0 to 0, p - 1 to 3 and 9 to 1. The output starts at
  // 1, so the zero has to be written too.
  Vec in = {7, 0, qfix::P30 - 1, 9}, out(4, 1);
  mulop_zp32_apply(out.data(), &op, in.data(), &b.t);
  EXPECT_EQ(out, (Vec{0, 9, 7, qfix::P30 - 1}));
  mulop_shape s;
  mulop_zp32_shape(&s, &op);
  EXPECT_EQ(s.entries, 4);
  EXPECT_EQ(s.nonzeros, 4);
  mulop_zp32_clear(&op);
  release(&b);
}

TEST_F(Mulop, DimensionOneIsOneDenseColumn) {
  zp32_set_modulus(qfix::P30);
  vec_intgr lead;
  vec_intgr_init2(&lead, 4);
  // Two rows of two exponents, the leading monomials x0 and x1, leave 1 as the sole basis element.
  lead.data[0] = lead.data[3] = 1;
  quotient q;
  ASSERT_EQ(quotient_build(&q, 2, &lead, 2), QUOTIENT_BUILT);
  polys_zp32 basis;
  const int counts[2] = {2, 2};
  polys_zp32_init(&basis, 2, 2, counts);
  // Exponents are stored two per term, so index 0 is x0 in the first term and index 5 is x1 in the
  // third; the constant terms keep zero exponents.
  basis.exps.data[0] = 1, basis.exps.data[5] = 1;  // x0 - 3, x1 - 4
  basis.coeffs.data[0] = basis.coeffs.data[2] = 1;
  basis.coeffs.data[1] = qfix::P30 - 3, basis.coeffs.data[3] = qfix::P30 - 4;
  table_zp32 t;
  table_zp32_init(&t, &q);
  table_zp32_fill(&t, &basis);
  for (int v = 0; v < 2; v++) {
    mulop_zp32 op;
    mulop_zp32_assemble(&op, &t, v);
    // x_v times 1 is the constant 3 or 4, a multiple of the basis element and not a basis element
    // itself, so the column is dense. Input 10 gives 30 and 40.
    EXPECT_EQ(op.nsingle, 0);
    ASSERT_EQ(op.ndense, 1);
    EXPECT_EQ(op.dense_len.data[0], 1);
    uint32_t x = 10, out = 0;
    mulop_zp32_apply(&out, &op, &x, &t);
    EXPECT_EQ(out, 10u * (3 + v));
    mulop_zp32_clear(&op);
  }
  table_zp32_clear(&t);
  polys_zp32_clear(&basis);
  quotient_clear(&q);
}

TEST_F(Mulop, IncompleteTable) {
  Fixture f = qfix::kf_fixtures()[1];
  Built b;
  qfix::build(&b, f);
  mulop_zp32 op;
  std::string msg;
  // The fixture is built but its table is not completed, so assembly must raise. The operator is
  // still cleared afterwards, which has to work after the failure.
  EXPECT_EQ(catch_code([&] { mulop_zp32_assemble(&op, &b.t, f.n - 1); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "assembling the operator on an incomplete table");
  mulop_zp32_clear(&op);
  // Closed for the variable, the operator assembles.
  table_zp32_cyclic(&b.t, f.n - 1);
  EXPECT_EQ(catch_code([&] { mulop_zp32_assemble(&op, &b.t, f.n - 1); }), 0);
  mulop_zp32_clear(&op);
  release(&b);
}

TEST_F(Mulop, TableApplyAssemblesOnce) {
  Fixture f = qfix::kf_fixtures()[0];
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  const int D = b.q.dim, v = 3;
  table_product tp;
  tp.table = &b.t;
  tp.var = v;
  // The flag must be 0 before the first call, which assembles the operator into tp.op and sets it;
  // later calls reuse that operator.
  tp.built = 0;
  zp32_product_fn fn = table_apply;
  Vec x(D), want(D), got(D);
  for (int i = 0; i < D; i++) x[i] = (uint32_t)(i * 7919 + 1);
  table_zp32_mul_var(&b.t, x.data(), D, v, want.data());
  fn(&tp, got.data(), x.data());
  EXPECT_EQ(tp.built, 1);
  EXPECT_EQ(got, want);
  // With the table's rows of x_v gone, a second assembly would raise.
  const uint32_t *block = tp.op.block.data;
  for (int j = 0; j < D; j++) b.t.row_len.data[b.q.table.data[v * D + j]] = 0;
  // The old result is wiped so that the second call has to produce it again. The unchanged block
  // pointer then shows that the operator was kept.
  std::fill(got.begin(), got.end(), 0);
  EXPECT_EQ(catch_code([&] { fn(&tp, got.data(), x.data()); }), 0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(tp.op.block.data, block);
  mulop_zp32_clear(&tp.op);
  release(&b);
}

TEST_F(Mulop, ProductsTimerAndLastShape) {
  EXPECT_EQ(sarn_mulop_last_shape.singletons, 0);
  EXPECT_EQ(sarn_mulop_last_shape.nonzeros, 0);
  Fixture f = qfix::kf_fixtures()[0];
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  mulop_zp32 op;
  mulop_zp32_assemble(&op, &b.t, 0);
  Vec x(b.q.dim, 3);
  // The step times are global, so they are zeroed before measuring. With timing off nothing may be
  // added, which makes the exact comparison with 0.0 valid.
  for (double &s : sarn_rur_steps) s = 0;
  rur_steps_enable(0);
  for (int i = 0; i < 20; i++) mulop_zp32_apply(x.data(), &op, x.data(), &b.t);
  EXPECT_EQ(sarn_rur_steps[RUR_STEP_PRODUCTS], 0.0);
  rur_steps_enable(1);
  for (int i = 0; i < 200; i++) mulop_zp32_apply(x.data(), &op, x.data(), &b.t);
  // Timing is switched off again so that it does not stay on for whatever runs next in the
  // process. The products must have charged their own slot and left the other one checked at zero.
  rur_steps_enable(0);
  EXPECT_GT(sarn_rur_steps[RUR_STEP_PRODUCTS], 0.0);
  EXPECT_EQ(sarn_rur_steps[RUR_STEP_SYM], 0.0);
  mulop_zp32_clear(&op);
  release(&b);
}

}  // namespace
