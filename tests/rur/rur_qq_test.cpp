// The component record over the rationals: its text as written, round trips
// through the reader, the reader's defaults, and malformed or hostile texts
// that must give 0 without raising or sizing anything by their counts.
#include "rur/rur_qq.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "poly/dup_support.h"
#include "test_support.h"

namespace {

// Fixture with the helpers the tests share: building a record's lists, writing and reading a
// record through in-memory streams, and comparing two records field by field.
class RurQq : public InComputation {
 public:
  // Coefficients run from the constant term upward, so {6, -5, 1} is t^2 - 5 t + 6.
  void poly(dup_bz *P, std::vector<int> c) { dup_bz_set_si_array(P, c.data(), (int)c.size()); }
  // Appends an entry with its denominator.
  void add(bup_bz *L, vec_bz *D, std::vector<int> c, int den) {
    // Polynomial and denominator lists are parallel: both grow by one here, so entry i of the one
    // belongs to entry i of the other.
    bup_bz_resize(L, L->dim + 1, 0);
    poly(&L->data[L->dim - 1], c);
    vec_bz_resize(D, D->dim + 1, 0);
    mpz_set_si(&D->data[D->dim - 1], den);
  }
  // The buffer and its length are only settled once the stream is flushed or closed, so fclose has
  // to come before the copy; the buffer then belongs to the caller and is freed here.
  std::string text(const rur_qq *q) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *s = open_memstream(&buf, &len);
    rur_qq_write(s, q);
    fclose(s);
    std::string out(buf, len);
    free(buf);
    return out;
  }
  int read(rur_qq *q, const std::string &t) {
    FILE *s = fmemopen((void *)t.data(), t.size(), "r");
    // An empty text comes from /dev/null, which is at end of file at once, because fmemopen may
    // refuse a buffer of size zero.
    if (t.empty()) s = fopen("/dev/null", "r");
    int ok = rur_qq_read(q, s);
    fclose(s);
    return ok;
  }
  // Denominators are compared as stored, without cross-multiplying, so 1/2 and 2/4 count as
  // different. The lengths are checked first, which keeps the index valid in all four lists.
  bool same_list(const bup_bz *a, const vec_bz *da, const bup_bz *b, const vec_bz *db) {
    if (a->dim != b->dim || da->dim != db->dim) return false;
    for (int i = 0; i < a->dim; i++)
      if (!dup_bz_equal(&a->data[i], &b->data[i]) || a->data[i].dim != b->data[i].dim ||
          mpz_cmp(&da->data[i], &db->data[i]) != 0)
        return false;
    return true;
  }
  // Leaves out nprimes, which does not survive a round trip. A failed ASSERT returns from this
  // helper only; the calling test goes on.
  void expect_same(const rur_qq *a, const rur_qq *b) {
    EXPECT_EQ(a->nvars, b->nvars);
    EXPECT_EQ(a->sep, b->sep);
    ASSERT_EQ(a->form.dim, b->form.dim);
    for (int i = 0; i < a->form.dim; i++) EXPECT_EQ(a->form.data[i], b->form.data[i]);
    EXPECT_TRUE(same_list(&a->polys, &a->dens, &b->polys, &b->dens));
    EXPECT_TRUE(dup_bz_equal(&a->den_poly, &b->den_poly));
    EXPECT_EQ(a->den_poly.dim, b->den_poly.dim);
    EXPECT_EQ(a->mult, b->mult);
    EXPECT_TRUE(same_list(&a->mfac, &a->mfac_dens, &b->mfac, &b->mfac_dens));
    ASSERT_EQ(a->mfac_exps.dim, b->mfac_exps.dim);
    for (int i = 0; i < a->mfac_exps.dim; i++) EXPECT_EQ(a->mfac_exps.data[i], b->mfac_exps.data[i]);
  }
};

TEST_F(RurQq, InitClearAndForms) {
  rur_qq q;
  rur_qq_init(&q);
  EXPECT_EQ(q.nvars, 0);
  EXPECT_EQ(q.sep, -1);
  EXPECT_EQ(q.mult, 1);
  EXPECT_EQ(q.nprimes, 0);
  // With a separating variable, here index 2, the form is its unit vector and the last argument 9
  // does not show in it; with -1 below, the argument -5 does enter the form.
  set_form(&q.form, 4, 2, 9);
  EXPECT_EQ(std::vector<int>(q.form.data, q.form.data + 4), (std::vector<int>{0, 0, 1, 0}));
  set_form(&q.form, 3, -1, -5);
  EXPECT_EQ(std::vector<int>(q.form.data, q.form.data + 3), (std::vector<int>{-5, 1, 0}));
  q.mult = 3;
  q.nprimes = 8;
  rur_qq_clear(&q);
  EXPECT_EQ(q.sep, -1);
  EXPECT_EQ(q.nprimes, 0);
  // Clearing resets sep, nprimes and the form but keeps mult, so a reused record carries the old
  // value until something sets it.
  EXPECT_EQ(q.mult, 3);
  EXPECT_EQ(q.form.dim, 0);
}

TEST_F(RurQq, EliminantLine) {
  rur_qq q;
  rur_qq_init(&q);
  q.nvars = 1;
  q.sep = 0;
  set_form(&q.form, 1, 0, 0);
  add(&q.polys, &q.dens, {-2, 0, 1}, 1);
  // The 3 counts coefficients, not the degree: t^2 - 2 is written as -2 0 1. Variables are
  // numbered from 1 in the text, so sep 0 in the record becomes "sep 1".
  EXPECT_EQ(text(&q), "sep 1\nf 3 den 1 -2 0 1\n");
  rur_qq r;
  rur_qq_init(&r);
  ASSERT_EQ(read(&r, text(&q)), 1);
  expect_same(&q, &r);
}

TEST_F(RurQq, RoundTrips) {
  // A numerator line is expected for each variable except the separating one: sep = 1 of three
  // variables leaves 1 and 3, while sep = -1 leaves all three.
  struct Case {
    int nvars, sep;
    std::vector<int> form;
    bool den_poly;
    const char *expect_head;
    std::vector<int> vars;  // variable numbers of the numerator lines
  } cases[] = {
      {3, 1, {0, 1, 0}, false, "sep 2\n", {1, 3}},
      {3, -1, {1, 2, -1}, false, "sep_lin 1 2 -1\nsep 0\n", {1, 2, 3}},
      {2, 0, {1, 0}, true, "sep 1\nmult 2\nden 2 -7 3\n", {2}},
  };
  for (auto &c : cases) {
    rur_qq q;
    rur_qq_init(&q);
    q.nvars = c.nvars;
    q.sep = c.sep;
    vec_intgr_resize(&q.form, c.nvars, 0);
    for (int i = 0; i < c.nvars; i++) q.form.data[i] = c.form[i];
    add(&q.polys, &q.dens, {6, -5, 1}, 1);  // (t - 2)(t - 3)
    // Numerators and denominators differ from entry to entry, (7t - 4)/3, then (7t - 3)/4, so a
    // swapped or shifted entry shows in the comparison.
    for (size_t j = 0; j < c.vars.size(); j++) add(&q.polys, &q.dens, {(int)j - 4, 7}, 3 + (int)j);
    if (c.den_poly) {
      q.mult = 2;
      poly(&q.den_poly, {-7, 3});
    }
    add(&q.mfac, &q.mfac_dens, {-2, 1}, 1);
    add(&q.mfac, &q.mfac_dens, {-3, 1}, 1);
    vec_intgr_resize(&q.mfac_exps, 2, 0);
    q.mfac_exps.data[0] = 1;
    q.mfac_exps.data[1] = 2;
    // Set to a nonzero value so that the 0 expected after reading shows the count is not carried
    // by the text.
    q.nprimes = 17;
    std::string t = text(&q);
    EXPECT_EQ(t.substr(0, strlen(c.expect_head)), c.expect_head) << t;
    size_t at = 0;
    for (int v : c.vars) {
      // Each search starts at the previous match, so the numerator lines must also appear in
      // increasing order of variable.
      at = t.find("\nnum " + std::to_string(v) + " 2 den", at);
      EXPECT_NE(at, std::string::npos) << t;
    }
    // The first 2 is the exponent, the second the number of coefficients of t - 3.
    EXPECT_NE(t.find("\nmfac 2 2 den 1 -3 1\n"), std::string::npos) << t;
    rur_qq r;
    rur_qq_init(&r);
    ASSERT_EQ(read(&r, t), 1) << t;
    expect_same(&q, &r);
    EXPECT_EQ(r.nprimes, 0);
  }
}

TEST_F(RurQq, ReaderDefaults) {
  rur_qq r;
  rur_qq_init(&r);
  // A stale value, so that the 1 found after reading must come from the reader.
  r.mult = 5;
  // mult reads back as 1 without a denominator polynomial line.
  ASSERT_EQ(read(&r, "sep 1\nf 2 den 1 -1 1\n"), 1);
  EXPECT_EQ(r.mult, 1);
  EXPECT_EQ(r.nvars, 1);
  // Numerators naming variable 4 with the separating variable 1.
  ASSERT_EQ(read(&r, "sep 1\nf 2 den 1 -1 1\nnum 4 1 den 1 5\n"), 1);
  // The highest variable number named sets nvars, and the form is filled out to that length. The
  // same record is read into again and again, so each read has to replace what the last one left.
  EXPECT_EQ(r.nvars, 4);
  EXPECT_EQ(std::vector<int>(r.form.data, r.form.data + r.form.dim), (std::vector<int>{1, 0, 0, 0}));
  // A form longer than the variables named, and a zero numerator.
  ASSERT_EQ(read(&r, "sep_lin 3\t-1 4\nsep 0\nf 2 den 2 -1 1\nnum 1 0 den 1\n"), 1);
  // Here the three form entries decide, since the only numerator names variable 1. The tab between
  // them counts as a separator.
  EXPECT_EQ(r.nvars, 3);
  EXPECT_EQ(r.sep, -1);
  EXPECT_EQ(std::vector<int>(r.form.data, r.form.data + 3), (std::vector<int>{3, -1, 4}));
  EXPECT_EQ(r.polys.data[1].dim, 0);
  EXPECT_EQ(mpz_cmp_ui(&r.dens.data[0], 2), 0);
  // Large coefficients.
  std::string big = "123456789012345678901234567890123456789012345678901234567890";
  // Sixty digits, far more than a 64-bit integer holds, for both the denominator and the constant
  // term.
  ASSERT_EQ(read(&r, "sep 1\nf 2 den " + big + " -" + big + " 1\n"), 1);
  EXPECT_EQ(mpz_sizeinbase(&r.polys.data[0].data[0], 10), big.size());
  EXPECT_LT(mpz_sgn(&r.polys.data[0].data[0]), 0);
}

TEST_F(RurQq, MalformedAndHostileTexts) {
  // Many entries carry the well-formed line "f 2 den 1 -1 1", so the refusal must come from the
  // defect beside it and not from a lacking eliminant.
  const char *bad[] = {
      "",
      "sep 1\n",                                // no polys entry
      "sep 1\nmfac 1 2 dem 1 1 1\nf 2 den 1 -1 1\n",  // mfac without den
      "sep 1\nf 2 1 -1 1\n",                   // f without den
      "sep 1\nf 3 den 1 -1 1\n",               // too few coefficients
      "sep 1\nf 2 den 1 -1 x\n",               // not an integer
      "sep 1\nf 2 den 0 -1 1\n",               // zero denominator
      "sep 1\nf -1 den 1\n",                   // negative count
      "sep -1\nf 2 den 1 -1 1\n",              // negative separating number
      "sep 2000000000\nf 2 den 1 -1 1\n",      // would size the form
      "sep 1\nf 2 den 1 -1 1\nnum 2000000 1 den 1 1\n",
      "sep 1\nf 2 den 1 -1 1\nnum -3 1 den 1 1\n",
      "sep_lin 1 99999999999\nsep 0\nf 2 den 1 -1 1\n",
      "sep_lin 1 -\nsep 0\nf 2 den 1 -1 1\n",
      "sep 1\nf 2000000000 den 1 1 2\n",       // a count far beyond the text
      "sep 1\nden 2000000000 1 2\nf 2 den 1 -1 1\n",
      "sep 1\nmfac -2 2 den 1 -1 1\nf 2 den 1 -1 1\n",
      "sep 1\nf 2 den 1 -1 1\nvariables 3\n",  // unknown token
      "sep 1\nf 2 den 1 -1 1\nmult\n",
      "sep 1\nf 2 den 1 -1 1\nsep_linx 2\n",
  };
  for (const char *t : bad) {
    // A new record for each text keeps one refusal from affecting the next, and clearing it
    // afterwards requires that a failed read leaves it in a state that can be cleared.
    rur_qq r;
    rur_qq_init(&r);
    EXPECT_EQ(read(&r, t), 0) << t;
    rur_qq_clear(&r);
  }
}

}  // namespace
