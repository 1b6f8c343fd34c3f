// The example program rur_modp: its output on the shipped katsura-4 at 32003
// against the committed text, checked against the basis with FLINT (every
// basis polynomial vanishes at x_i = g_i/f' modulo f, deg f = 16), and its
// messages on a bad prime, an unknown plan and bad arguments.
#include <flint/nmod_poly.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "examples/example_run.h"
#include "groebner/gb_f4c.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"

namespace {

// The residues of a printed line "<label> <length> <residues...>".
std::vector<unsigned long> residues_of(const std::string &line) {
  std::istringstream in(line);
  std::string label;
  int n = 0;
  in >> label >> n;
  // A line with no readable length leaves n at 0, so the vector is empty and load turns it into
  // the zero polynomial.
  std::vector<unsigned long> v((size_t)n);
  for (auto &x : v) in >> x;
  return v;
}

TEST(RurModpExample, KatsuraFourAgainstItsBasis) {
  const std::string kf = std::string(SARN_EXAMPLES_DIR) + "/katsura4.kf";
  const Outcome r = run(kf + " 32003 variables");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, text_of(std::string(SARN_EXAMPLES_DIR) + "/rur_modp.expected"));
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Fatal, because lines[3] to lines[8] are indexed below.
  ASSERT_EQ(lines.size(), 9u);  // names, header, form, f, five numerators
  const uint32_t p = 32003;
  nmod_poly_t f, df, g[5], acc, term;
  nmod_poly_init(f, p);
  nmod_poly_init(df, p);
  nmod_poly_init(acc, p);
  nmod_poly_init(term, p);
  // Residue i becomes the coefficient of the i-th power, so the printed lines are read from the
  // constant term up.
  auto load = [](nmod_poly_t out, const std::vector<unsigned long> &v) {
    nmod_poly_zero(out);
    for (size_t i = 0; i < v.size(); i++) nmod_poly_set_coeff_ui(out, (slong)i, v[i]);
  };
  load(f, residues_of(lines[3]));
  EXPECT_EQ(nmod_poly_degree(f), 16);
  nmod_poly_derivative(df, f);
  for (int i = 0; i < 5; i++) {
    nmod_poly_init(g[i], p);
    load(g[i], residues_of(lines[4 + i]));
  }
  // The basis from the library directly.
  sarn_init_once();
  // The basis is computed between these marks and undone in reverse order at the end; B is read
  // only before restore_heap.
  memory_push();
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  gb_f4c_zp32 obj;
  ASSERT_EQ(gb_f4c_zp32_init_file(&obj, kf.c_str(), 0, nullptr), 1);
  polys_zp32 B;
  ASSERT_EQ(gb_f4c_zp32_modp(&B, &obj, p), 1);
  for (int i = 0; i < B.npolys; i++) {
    // d is the total degree of basis polynomial i, whose terms are offsets[i] to offsets[i + 1] -
    // 1, with five exponents per term. Multiplying the polynomial by f'^d clears the denominators
    // of x_v = g_v/f': x_0^2 - x_1 has d = 2 and becomes g_0^2 - g_1*f'.
    int d = 0;
    for (int t = B.offsets.data[i]; t < B.offsets.data[i + 1]; t++) {
      int deg = 0;
      for (int v = 0; v < 5; v++) deg += B.exps.data[t * 5 + v];
      d = std::max(d, deg);
    }
    nmod_poly_zero(acc);
    for (int t = B.offsets.data[i]; t < B.offsets.data[i + 1]; t++) {
      nmod_poly_one(term);
      int deg = 0;
      // deg counts the factors g_v already multiplied in, and the next loop goes on from there, so
      // each term ends with exactly d factors.
      for (int v = 0; v < 5; v++)
        for (int e = 0; e < B.exps.data[t * 5 + v]; e++, deg++) nmod_poly_mulmod(term, term, g[v], f);
      for (; deg < d; deg++) nmod_poly_mulmod(term, term, df, f);
      nmod_poly_scalar_mul_nmod(term, term, B.coeffs.data[t]);
      nmod_poly_add(acc, acc, term);
    }
    // Every term is already reduced modulo f, and so is their sum, so a zero residue shows as the
    // zero polynomial without a last division.
    EXPECT_TRUE(nmod_poly_is_zero(acc)) << i;
  }
  gb_f4c_zp32_clear(&obj);
  restore_heap(h);
  unmark_heap(h);
  memory_pop();
  for (auto &x : g) nmod_poly_clear(x);
  nmod_poly_clear(f);
  nmod_poly_clear(df);
  nmod_poly_clear(acc);
  nmod_poly_clear(term);
}

TEST(RurModpExample, Failures) {
  const std::string kf = std::string(SARN_EXAMPLES_DIR) + "/katsura4.kf";
  struct Case {
    std::string args;
    int status;
    std::string err;  // its beginning
  };
  // 1073741827 is 2^30 + 3, just over the range in the message; 32004 is within it but even, so
  // the basis computation refuses it instead.
  for (const Case &c : {Case{kf + " 1073741827 variables", 1, "vemo_rur_modp: prime 1073741827 outside 2..2^30-1\n"},
                        Case{kf + " 32004 variables", 1, "f4: groebner: not an odd prime below 2^31\n"},
                        Case{kf + " 32003 Sparse", 2, ""}, Case{kf + " 32003", 2, "usage: "}}) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // With an empty expected beginning the comparison above holds for any text, so this line is
    // what demands a message.
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
