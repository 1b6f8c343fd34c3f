// The quotient's skeleton: the two-variable example exactly, the linear
// ideal, the returns -1 and -2 with a clearable record, every matrix
// fixture's normal set and products checked against the monomials they name,
// katsura-6 against the normal set of an independent system; the free
// variables and the linear split.
#include "quotient/quotient.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quotient_fixtures.h"
#include "test_support.h"

namespace {

using qfix::Mon;

// Checks what quotient_build makes from the packed exponents of the leading monomials alone: the
// normal monomials, the numbered products x_v m_j, and the kind, index and var that say how each
// product is obtained. leads_of and row pass between Mon and the packed form; product_monomials
// recovers from the table the monomial behind each number, and check_products holds it against
// kind, index and var. The expected values come from hand-worked ideals, from the linear algebra
// of the matrix fixtures, or from a listed normal set. The last test splits off the linear leading
// monomials, which needs no quotient.
class Quotient : public MarkedHeapTest {};

// Element r takes the n entries from r * n on, so the order of ms is the element numbering that
// q.index refers to later.
vec_intgr leads_of(int n, const std::vector<Mon> &ms) {
  vec_intgr v;
  vec_intgr_init2(&v, (int)(n * ms.size()));
  for (size_t r = 0; r < ms.size(); r++) std::copy(ms[r].begin(), ms[r].end(), v.data + r * n);
  return v;
}

Mon row(const vec_intgr &v, int n, int r) { return Mon(v.data + (size_t)r * n, v.data + (size_t)(r + 1) * n); }

// The monomial of product k, found from any pair (v, j) that names it.
std::vector<Mon> product_monomials(const quotient &q) {
  std::vector<Mon> out(q.nprod);
  for (int v = 0; v < q.nvars; v++)
    for (int j = 0; j < q.dim; j++) {
      Mon m = row(q.normal, q.nvars, j);
      m[v]++;
      // Several pairs can name one product and the last one written stays: for {x0^2, x1^2}, x0 *
      // x1 and x1 * x0 both write number 3. A number that no pair names would keep an empty Mon.
      out[q.table.data[(size_t)v * q.dim + j]] = m;
    }
  return out;
}

// Every product checked against what its kind says, products in strictly
// ascending DRL, one number per distinct monomial.
void check_products(const quotient &q, const std::vector<Mon> &leads, const std::string &name) {
  // The ASSERTs below leave this function only; the calling test goes on with its next statement.
  std::vector<Mon> pm = product_monomials(q);
  std::set<Mon> distinct(pm.begin(), pm.end());
  EXPECT_EQ((int)distinct.size(), q.nprod) << name;
  for (int k = 0; k < q.nprod; k++) {
    if (k) EXPECT_TRUE(qfix::drl_less(pm[k - 1], pm[k])) << name << " product " << k;
    // What idx counts depends on the kind: a position in the normal set, an element of the basis,
    // or the number of another product.
    const int idx = q.index.data[k];
    switch (q.kind.data[k]) {
      case QUOTIENT_NORMAL:
        EXPECT_EQ(row(q.normal, q.nvars, idx), pm[k]) << name;
        EXPECT_EQ(q.var.data[k], -1);
        break;
      case QUOTIENT_LEADING:
        EXPECT_EQ(leads[idx], pm[k]) << name;
        EXPECT_EQ(q.var.data[k], -1);
        break;
      case QUOTIENT_BORDER: {
        // A border product must refer to a smaller number, so that one ascending pass over the
        // products finds its predecessor's row already there.
        ASSERT_LT(idx, k) << name;
        ASSERT_GE(q.var.data[k], 0);
        Mon m = pm[idx];
        m[q.var.data[k]]++;
        EXPECT_EQ(m, pm[k]) << name << " product " << k;
        // A border monomial lies in the ideal without being looked up as an element, so some
        // leading monomial has to divide it: x0^2 divides x0^2 x1.
        bool in_ideal = false;
        for (const Mon &l : leads) in_ideal = in_ideal || qfix::divides(l, pm[k]);
        EXPECT_TRUE(in_ideal) << name;
        break;
      }
      default:
        ADD_FAILURE() << "kind " << q.kind.data[k];
    }
  }
}

TEST_F(Quotient, TwoSquares) {
  vec_intgr lead = leads_of(2, {{2, 0}, {0, 2}});
  quotient q;
  ASSERT_EQ(quotient_build(&q, 2, &lead, 2), QUOTIENT_BUILT);
  // The exponents 0 and 1 in each variable give 2 * 2 normal monomials. The 2 * 4 pairs (v, j)
  // give 7 products, because x0 x1 is reached twice.
  ASSERT_EQ(q.dim, 4);
  // x1 comes before x0: at equal degree, the larger exponent in the last variable is the smaller
  // monomial.
  EXPECT_EQ(std::vector<int>(q.normal.data, q.normal.data + 8), (std::vector<int>{0, 0, 0, 1, 1, 0, 1, 1}));
  ASSERT_EQ(q.nprod, 7);
  std::vector<Mon> want = {{0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}, {1, 2}, {2, 1}};
  EXPECT_EQ(product_monomials(q), want);
  EXPECT_EQ(std::vector<int>(q.kind.data, q.kind.data + 7), (std::vector<int>{0, 0, 1, 0, 1, 2, 2}));
  // x1, x0 normal at 1 and 2; x1^2 element 1, x0 x1 normal at 3, x0^2 element 0;
  // x0 x1^2 = x0 (x1^2), x0^2 x1 = x1 (x0^2).
  EXPECT_EQ(std::vector<int>(q.index.data, q.index.data + 7), (std::vector<int>{1, 2, 1, 3, 0, 2, 4}));
  EXPECT_EQ(std::vector<int>(q.var.data, q.var.data + 7), (std::vector<int>{-1, -1, -1, -1, -1, 0, 1}));
  // table[v D + j]: x0 m_j, then x1 m_j.
  EXPECT_EQ(std::vector<int>(q.table.data, q.table.data + 8), (std::vector<int>{1, 3, 4, 6, 0, 2, 3, 5}));
  EXPECT_EQ(q.aux, nullptr);
  quotient_clear(&q);
  EXPECT_EQ(q.dim, 0);
  EXPECT_EQ(q.nprod, 0);
  // Clearing resets dim and nprod but keeps the number of variables.
  EXPECT_EQ(q.nvars, 2);
}

TEST_F(Quotient, LinearIdeal) {
  // For n = 1 and n = 2 the shift by 2 changes nothing; with n = 5 the element numbers really
  // differ from the variable numbers.
  for (int n : {1, 2, 5}) {
    // Elements in a shuffled order: element r has leading monomial x_{(r + 2) mod n}.
    std::vector<Mon> ms;
    for (int r = 0; r < n; r++) {
      Mon m(n, 0);
      m[(r + 2) % n] = 1;
      ms.push_back(m);
    }
    vec_intgr lead = leads_of(n, ms);
    quotient q;
    ASSERT_EQ(quotient_build(&q, n, &lead, n), QUOTIENT_BUILT);
    EXPECT_EQ(q.dim, 1);
    EXPECT_EQ(q.nprod, n);
    for (int v = 0; v < n; v++) {
      // With 1 as the sole normal monomial the products are the variables themselves, numbered in
      // ascending DRL: for n = 5, x4 is product 0 and x0 is product 4.
      EXPECT_EQ(q.table.data[v], n - 1 - v);
      const int k = q.table.data[v];
      EXPECT_EQ(q.kind.data[k], QUOTIENT_LEADING);
      // The index must give back the element that leads with x_v: for n = 5, x1 belongs to element
      // 4, as (4 + 2) mod 5 = 1.
      EXPECT_EQ((q.index.data[k] + 2) % n, v);
    }
    quotient_clear(&q);
  }
}

int aux_freed = 0;
// Adds the int behind p instead of a plain 1, so the total also depends on the hook receiving the
// aux pointer.
void count_free(void *p) { aux_freed += *(int *)p; }

// A leading monomial 1 divides everything and leaves no normal monomial. Without a pure power of
// some variable the normal set is infinite: with x0^2 and x0 x1, each power of x1 stays normal.
TEST_F(Quotient, RefusedBasesLeaveAClearableRecord) {
  struct Case {
    const char *name;
    int n;
    std::vector<Mon> leads;
    int want;
  } cases[] = {
      {"a constant", 2, {{0, 0}}, QUOTIENT_WHOLE_RING},
      {"one element, no variable", 0, {{}}, QUOTIENT_WHOLE_RING},
      {"no pure power of x1", 2, {{2, 0}, {1, 1}}, QUOTIENT_NOT_ZERO_DIM},
      {"a mixed monomial only", 2, {{1, 1}}, QUOTIENT_NOT_ZERO_DIM},
      {"empty basis", 3, {}, QUOTIENT_NOT_ZERO_DIM},
  };
  for (const Case &c : cases) {
    vec_intgr lead = leads_of(c.n, c.leads);
    quotient q;
    // Fills the record with a nonzero pattern, so the null aux and aux_free seen below must have
    // been written by the refused build itself.
    memset(&q, 0x5a, sizeof q);
    // The element count is passed on its own: with n = 0 the packed vector is empty whether there
    // is one element or none.
    EXPECT_EQ(quotient_build(&q, c.n, &lead, (int)c.leads.size()), c.want) << c.name;
    EXPECT_EQ(q.aux, nullptr);
    EXPECT_EQ(q.aux_free, nullptr);
    static int weight = 1;
    // The hook is set after the refusal, and the clear has to call it exactly once and then null
    // both fields.
    q.aux = &weight;
    q.aux_free = count_free;
    aux_freed = 0;
    quotient_clear(&q);
    EXPECT_EQ(aux_freed, 1) << c.name;
    EXPECT_EQ(q.aux, nullptr);
    EXPECT_EQ(q.aux_free, nullptr);
    EXPECT_EQ(q.dim, 0);
  }
}

TEST_F(Quotient, MatrixFixtures) {
  for (const qfix::Fixture &f : qfix::matrix_fixtures()) {
    vec_intgr lead;
    qfix::leading(&lead, f);
    quotient q;
    ASSERT_EQ(quotient_build(&q, f.n, &lead, (int)f.basis.size()), QUOTIENT_BUILT) << f.name;
    // Must hold before the loop below, which indexes f.normal up to q.dim.
    ASSERT_EQ(q.dim, (int)f.normal.size()) << f.name;
    // The vectors of the normal monomials are independent and, for a cyclic e, span the whole
    // space, so D equals the matrix size.
    EXPECT_EQ(q.dim, (int)f.e.size()) << f.name << ": e is a cyclic vector of every fixture";
    for (int j = 0; j < q.dim; j++) EXPECT_EQ(row(q.normal, f.n, j), f.normal[j]) << f.name << " " << j;
    std::vector<Mon> leads;
    for (auto &g : f.basis) leads.push_back(g.terms[0].first);
    check_products(q, leads, f.name);
    quotient_clear(&q);
  }
  // On N points, D = N.
  qfix::Fixture f = qfix::random_points("points", 3, 57, qfix::P30, 9);
  vec_intgr lead;
  qfix::leading(&lead, f);
  quotient q;
  ASSERT_EQ(quotient_build(&q, 3, &lead, (int)f.basis.size()), QUOTIENT_BUILT);
  EXPECT_EQ(q.dim, 57);
  quotient_clear(&q);
}

// katsura-6 modulo the largest prime below 2^30: the normal set of the
// independent system's kbase (its order of the monomials, compared as sets).
const char *const katsura6_kbase[] = {"0 0 0 0 0 0 6","0 0 0 0 0 0 5","0 0 0 0 0 1 4","0 0 0 0 1 0 4","0 0 0 1 0 0 4","0 0 1 0 0 0 4","0 1 0 0 0 0 4","0 0 0 0 0 0 4","0 0 0 0 0 1 3","0 0 0 0 1 0 3","0 0 0 1 0 0 3","0 0 1 0 0 0 3","0 1 0 0 0 0 3","0 0 0 0 0 0 3","0 0 0 0 0 2 2","0 0 0 1 0 1 2","0 0 1 0 0 1 2","0 1 0 0 0 1 2","0 0 0 0 0 1 2","0 0 1 0 1 0 2","0 1 0 0 1 0 2","0 0 0 0 1 0 2","0 1 0 1 0 0 2","0 0 0 1 0 0 2","0 0 1 0 0 0 2","0 1 0 0 0 0 2","0 0 0 0 0 0 2","0 0 0 0 0 3 1","0 0 0 0 0 2 1","0 0 0 0 1 1 1","0 0 0 1 0 1 1","0 0 1 0 0 1 1","0 1 0 0 0 1 1","0 0 0 0 0 1 1","0 0 1 0 1 0 1","0 1 0 0 1 0 1","0 0 0 0 1 0 1","0 1 0 1 0 0 1","0 0 0 1 0 0 1","0 0 1 0 0 0 1","0 1 0 0 0 0 1","0 0 0 0 0 0 1","0 0 0 0 0 4 0","0 0 0 0 0 3 0","0 0 0 0 1 2 0","0 0 0 1 0 2 0","0 0 1 0 0 2 0","0 1 0 0 0 2 0","0 0 0 0 0 2 0","0 0 0 0 1 1 0","0 1 0 1 0 1 0","0 0 0 1 0 1 0","0 0 1 0 0 1 0","0 1 0 0 0 1 0","0 0 0 0 0 1 0","0 0 0 0 2 0 0","0 0 1 0 1 0 0","0 1 0 0 1 0 0","0 0 0 0 1 0 0","0 1 0 1 0 0 0","0 0 0 1 0 0 0","0 0 1 0 0 0 0","0 1 0 0 0 0 0","0 0 0 0 0 0 0", };

TEST_F(Quotient, Katsura6) {
  qfix::Fixture f = qfix::from_kf("katsura-6", std::string(SARN_SYSTEMS_DIR) + "/katsura6.kf", qfix::P30);
  ASSERT_EQ(f.n, 7);
  vec_intgr lead;
  qfix::leading(&lead, f);
  quotient q;
  ASSERT_EQ(quotient_build(&q, f.n, &lead, (int)f.basis.size()), QUOTIENT_BUILT);
  ASSERT_EQ(q.dim, 64);
  // A kf fixture carries no normal set of its own, so the listed exponents are the reference. Sets
  // drop the order, in which the list differs from q.normal.
  std::set<Mon> want, got;
  for (const char *s : katsura6_kbase) {
    std::istringstream in(s);
    Mon m(7);
    for (int &x : m) in >> x;
    want.insert(m);
  }
  for (int j = 0; j < q.dim; j++) got.insert(row(q.normal, 7, j));
  EXPECT_EQ(got, want);
  std::vector<Mon> leads;
  for (auto &g : f.basis) leads.push_back(g.terms[0].first);
  check_products(q, leads, f.name);
  quotient_clear(&q);
}

TEST_F(Quotient, FreeVariablesAndLinearSplit) {
  // Elements: x2^2, x0 (linear), x1 x3, x3^3, x1^2 ... with x4 linear last.
  const int n = 5;
  std::vector<Mon> ms = {{0, 0, 2, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 0, 3, 0}, {0, 2, 0, 0, 0},
                         {0, 0, 0, 0, 1}};
  vec_intgr lead = leads_of(n, ms);
  int flags[n];
  // A variable is free when no leading monomial equals it. x2^2 leaves x2 free, while x0 and x4
  // are leading monomials themselves, so 3 of 5 remain.
  EXPECT_EQ(quotient_free_variables(flags, n, &lead, (int)ms.size()), 3);
  EXPECT_EQ(std::vector<int>(flags, flags + n), (std::vector<int>{0, 1, 1, 1, 0}));
  linsplit s;
  linsplit_build(&s, n, &lead, (int)ms.size());
  EXPECT_EQ(std::vector<int>(s.lin_vars.data, s.lin_vars.data + s.lin_vars.dim), (std::vector<int>{0, 4}));
  // Element 1 leads with x0 and element 5 with x4, so entry i of lin_vars and entry i of lin_elems
  // belong together here.
  EXPECT_EQ(std::vector<int>(s.lin_elems.data, s.lin_elems.data + s.lin_elems.dim), (std::vector<int>{1, 5}));
  EXPECT_EQ(std::vector<int>(s.other_elems.data, s.other_elems.data + s.other_elems.dim),
            (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(s.other_vars.data, s.other_vars.data + s.other_vars.dim), (std::vector<int>{1, 2, 3}));
  linsplit_clear(&s);
  EXPECT_EQ(s.lin_vars.dim, 0);
  // No linear leading monomial: everything is "other".
  vec_intgr sq = leads_of(3, {{2, 0, 0}, {0, 3, 0}, {0, 0, 2}});
  // flags has room for 5 variables; this call and the check after it use the first 3 entries.
  EXPECT_EQ(quotient_free_variables(flags, 3, &sq, 3), 3);
  EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{1, 1, 1}));
  linsplit_build(&s, 3, &sq, 3);
  EXPECT_EQ(s.lin_vars.dim, 0);
  EXPECT_EQ(s.lin_elems.dim, 0);
  EXPECT_EQ(std::vector<int>(s.other_elems.data, s.other_elems.data + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(std::vector<int>(s.other_vars.data, s.other_vars.data + 3), (std::vector<int>{0, 1, 2}));
  linsplit_clear(&s);
}

}  // namespace
