// The corpus of whole inputs under tests/data: every input file is read by
// the reader its extension names, what the reader produced is written out as
// text, and that text must equal the file's expected output (the input's
// name with ".out" appended), byte for byte.  tests/data/README.md describes
// the renderings.  A new kind of input adds a row to `readers` below.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "test_support.h"
#include "types/polys.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

namespace fs = std::filesystem;

const fs::path corpus_dir = SARN_TEST_DATA;

// A GMP integer in decimal, through GMP's own allocation functions.
std::string decimal(const mpz_t z) {
  char *c = mpz_get_str(nullptr, 10, z);
  std::string s = c;
  void (*release)(void *, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(c, strlen(c) + 1);
  return s;
}

// One "poly" line per polynomial: its terms as coefficient:exponents.
template <class Sys, class Coeff>
void render_polys(std::ostringstream &out, const Sys &s, Coeff coeff) {
  for (int i = 0; i < s.npolys; i++) {
    out << "poly";
    for (int t = s.offsets.data[i]; t < s.offsets.data[i + 1]; t++) {
      out << ' ' << coeff(t) << ':';
      for (int j = 0; j < s.nvars; j++) out << (j ? "," : "") << s.exps.data[(size_t)t * s.nvars + j];
    }
    out << '\n';
  }
}

// The kf reader: result, message (on failure), the caller's characteristic
// (-1 when not written), then on success the names and the polynomials.
std::string read_kf(const fs::path &path) {
  polys_bz sys;
  polys_names names;
  int characteristic = -1;
  char msg[256] = "";
  int ok = polys_bz_read_kf(&sys, &names, &characteristic, path.c_str(), msg, sizeof msg);
  std::ostringstream out;
  out << "result " << ok << '\n';
  if (!ok) {
    out << "message " << msg << '\n';
    // The outputs of any failure.
    EXPECT_EQ(names.count, 0);
    EXPECT_EQ(names.names, nullptr);
    EXPECT_EQ(sys.nvars, 1);
    EXPECT_EQ(sys.npolys, 0);
    EXPECT_EQ(sys.coeffs.dim, 0);
  }
  out << "characteristic " << characteristic << '\n';
  if (ok) {
    EXPECT_EQ(names.count, sys.nvars);
    out << "names";
    for (int i = 0; i < names.count; i++) out << ' ' << names.names[i];
    out << '\n';
    render_polys(out, sys, [&](int t) { return decimal(&sys.coeffs.data[t]); });
    polys_names_clear(&names);
  }
  polys_bz_clear(&sys);
  return out.str();
}

// The token reader, with the thread's modulus at 7 before the call: result,
// the caller's prime (-1 when not written), the thread's modulus after the
// call, the bytes the reader left unread, then on success the system.
std::string read_token(const fs::path &path) {
  zp32_set_modulus(7);
  FILE *in = fopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr) << path;
  if (!in) return "";
  polys_zp32 sys;
  int prime = -1;
  int ok = polys_zp32_read(&sys, in, &prime);
  long unread = 0;
  while (getc(in) != EOF) unread++;
  fclose(in);
  std::ostringstream out;
  out << "result " << ok << '\n'
      << "prime " << prime << '\n'
      << "modulus " << sarn_ts.sarn_zp32_mod.p << '\n'
      << "unread " << unread << '\n';
  if (ok) {
    out << "nvars " << sys.nvars << '\n' << "npolys " << sys.npolys << '\n';
    render_polys(out, sys, [&](int t) { return sys.coeffs.data[t]; });
    polys_zp32_clear(&sys);
  }
  return out.str();
}

struct Reader {
  const char *extension;
  std::string (*read)(const fs::path &);
};

const Reader readers[] = {
    {".kf", read_kf},
    {".tok", read_token},
};

const Reader *reader_for(const fs::path &p) {
  for (const Reader &r : readers)
    if (p.extension() == r.extension) return &r;
  return nullptr;
}

bool is_expected(const fs::path &p) { return p.extension() == ".out"; }
bool is_readme(const fs::path &p) { return p.filename() == "README.md"; }

// Every file of the corpus but the expected outputs and the README, sorted.
std::vector<fs::path> inputs() {
  std::vector<fs::path> all;
  if (!fs::is_directory(corpus_dir)) return all;
  for (const auto &e : fs::recursive_directory_iterator(corpus_dir))
    if (e.is_regular_file() && !is_expected(e.path()) && !is_readme(e.path())) all.push_back(e.path());
  std::sort(all.begin(), all.end());
  return all;
}

std::string slurp(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Corpus : public HeapTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(Corpus, ReadsAsExpected) {
  const fs::path &input = GetParam();
  const Reader *r = reader_for(input);
  ASSERT_NE(r, nullptr) << input << ": no reader for this kind of input";
  fs::path expected_path = input.string() + ".out";
  ASSERT_TRUE(fs::is_regular_file(expected_path)) << input << ": no expected output";
  EXPECT_EQ(r->read(input), slurp(expected_path)) << input;
}

// The test's name: the input's path below the corpus, letters and digits kept.
std::string test_name(const ::testing::TestParamInfo<fs::path> &info) {
  std::string s = fs::relative(info.param, corpus_dir).string(), out;
  for (char c : s) out += isalnum((unsigned char)c) ? c : '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(inputs()), test_name);

// Every expected output belongs to an input, and every reader has inputs.
TEST(CorpusLayout, NoOrphanOutputsAndEveryReaderUsed) {
  ASSERT_TRUE(fs::is_directory(corpus_dir)) << corpus_dir;
  for (const auto &e : fs::recursive_directory_iterator(corpus_dir)) {
    const fs::path &p = e.path();
    if (!e.is_regular_file() || !is_expected(p)) continue;
    fs::path input = p;
    input.replace_extension();
    EXPECT_TRUE(fs::is_regular_file(input)) << p << ": expected output without its input";
  }
  std::vector<fs::path> all = inputs();
  for (const Reader &r : readers)
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const fs::path &p) { return p.extension() == r.extension; }))
        << "no input for " << r.extension;
}

}  // namespace
