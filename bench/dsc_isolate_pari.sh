#!/usr/bin/env bash
# PARI/GP's polrootsreal on the polynomials of dsc_isolate_bench (the same
# four families and degrees): one line per case with the number of real
# roots and the time in milliseconds (gp's gettime, one run).  Needs gp
# (Debian package pari-gp); the stack may grow to 4 GB.  Usage:
# [FAMILIES="0 1 2 3"] bench/dsc_isolate_pari.sh [degrees...] (families: 0
# Chebyshev, 1 Wilkinson, 2 Mignotte-like, 3 random).
set -euo pipefail
degrees="${*:-100 500 1000 2000}"
families="${FAMILIES:-0 1 2 3}"
gp -q -s 100000000 <<EOF2
default(parisizemax, 4000000000); default(debugmem, 0);
lcg(d) = {my(s = 1, a = 6364136223846793005, b = 1442695040888963407, v = vector(d + 1));
  for (i = 0, d, s = (s * a + b) % 2^64; v[i + 1] = s - 2^63); Pol(Vecrev(v))};
fam(f, d) = if (f == 0, polchebyshev(d), f == 1, prod(i = 1, d, x - i), f == 2, x^d - 2*(12*x - 1)^2, lcg(d));
names = ["CHEBYSHEV", "WILKINSON", "MIGNOTTE", "RANDOM"];
{
  foreach ([$(echo $families | tr ' ' ',')], f,
    foreach ([$(echo $degrees | tr ' ' ',')], d,
      P = fam(f, d); gettime();
      iferr(r = polrootsreal(P); t = gettime();
            printf("polrootsreal %s/%d roots=%d %d ms\n", names[f + 1], d, #r, t),
            E, printf("polrootsreal %s/%d failed after %d ms: %s\n", names[f + 1], d, gettime(), errname(E)))));
}
EOF2
