\\ The peer of rur_signs_bench (a timing reference: no zero is proved): the
\\ real roots of f = g (x^2 - 2)(x - 3) by polrootsreal at 128 bits, then
\\ every polynomial at every root by subst and the sign of the value.  g is
\\ T_d, the Mignotte-like x^d - 2 a^2 x^2 + 4 a x - 2 (a = 100) or the
\\ random polynomial with 64-bit coefficients of bench/dsc_families.h; the m
\\ polynomials are the random ones of degrees 50 to 500 with 32-bit
\\ coefficients, every third multiplied by x^2 - 2 or x - 3.  Prints
\\ "rur_signs family d m roots milliseconds" per case.  The Mignotte-like f of
\\ degree 1000 overflows a 2 GB PARI stack in polrootsreal and is left out.
default(parisizemax, 2000000000);
lcg(d, w) = {my(s = 1, a = 6364136223846793005, b = 1442695040888963407, v = vector(d + 1), n);
  for (i = 0, d, n = 0;
    for (j = 0, ceil(w / 64) - 1, s = (s * a + b) % 2^64; n += shift(s, 64 * j));
    v[i + 1] = n % 2^w - 2^(w - 1));
  Pol(Vecrev(v))};
{
  foreach([[0, 100], [1, 100], [2, 100], [2, 1000]], c,
    my(d = c[2], g = if (c[1] == 0, polchebyshev(d), c[1] == 1, x^d - 2 * 100^2 * x^2 + 4 * 100 * x - 2, lcg(d, 64)),
       f = g * (x^2 - 2) * (x - 3));
    foreach([10, 100], m,
      my(ps = vector(m, k, my(dk = 50 + ((k - 1) * 450) \ max(m - 1, 1), p = lcg(dk, 32));
                           if ((k - 1) % 3 == 0, p *= if ((k - 1) % 2, x - 3, x^2 - 2)); p), r, s, t);
      default(realbitprecision, 128);
      gettime();
      r = polrootsreal(f);
      s = matrix(#r, m, i, k, sign(subst(ps[k], x, r[i])));
      t = gettime();
      print("rur_signs ", ["chebyshev", "mignotte", "random64"][c[1] + 1], " ", d, " ", m, " ", #r, " ", t)));
}
quit
