\\ The peer of dsc_refine_bench: all real roots of the Chebyshev polynomial
\\ T_n (isolation and refinement) by polrootsreal at the given bit precision.
\\ gp -q bench/polrootsreal.gp prints "n bits milliseconds" per case.
default(parisizemax, 2000000000);
{
  foreach([[500, 128], [500, 10000], [2000, 128]], c,
    my(n = c[1], b = c[2], T = polchebyshev(n), t);
    default(realbitprecision, b);
    gettime();
    polrootsreal(T);
    t = gettime();
    print(n, " ", b, " ", t));
}
\\ The peer of rur_real_bench: the real roots of the eliminant f of each
\\ synthetic component by polrootsreal at the given bit precision, then the
\\ two coordinates N_1(r) / f'(r) and N_2(r) / f'(r) at every root by subst
\\ (uncertified values).  f is the random polynomial of degree d with 64-bit
\\ coefficients of bench/dsc_isolate_pari.sh (or T_d), N_1 and N_2 those of
\\ degree d - 1 with 32- and 128-bit coefficients.  Prints "rur_real family
\\ d bits roots isolation-ms subst-ms" per case.
lcg(d, w) = {my(s = 1, a = 6364136223846793005, b = 1442695040888963407, v = vector(d + 1), n);
  for (i = 0, d, n = 0;
    for (j = 0, ceil(w / 64) - 1, s = (s * a + b) % 2^64; n += shift(s, 64 * j));
    v[i + 1] = n % 2^w - 2^(w - 1));
  Pol(Vecrev(v))};
{
  foreach([[0, 256], [0, 1024], [0, 2048], [1, 256]], c,
    my(d = c[2], f = if (c[1], polchebyshev(d), lcg(d, 64)), df = deriv(f), N1 = lcg(d - 1, 32), N2 = lcg(d - 1, 128));
    foreach([53, 128], b,
      my(r, v, ti, ts);
      default(realbitprecision, b);
      gettime();
      r = polrootsreal(f);
      ti = gettime();
      v = vector(#r, i, my(q = subst(df, x, r[i])); [subst(N1, x, r[i]) / q, subst(N2, x, r[i]) / q]);
      ts = gettime();
      print("rur_real ", if (c[1], "chebyshev", "random64"), " ", d, " ", b, " ", #r, " ", ti, " ", ts)));
}
quit
