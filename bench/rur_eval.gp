\\ The peer of rur_eval_bench: the real roots of the eliminant f of each
\\ synthetic component by polrootsreal at the given bit precision, then the
\\ three coordinates t f'(r) / f'(r), N_1(r) / f'(r) and N_2(r) / f'(r) at
\\ every root by subst (uncertified values; the zero numerator costs
\\ nothing).  f is the random polynomial of degree d with 64-bit
\\ coefficients of bench/dsc_isolate_pari.sh (or T_d), N_1 and N_2 those of
\\ degree d - 1 with 32- and 128-bit coefficients.  Prints "rur_eval family d
\\ bits roots isolation-ms subst-ms" per case, and "rur_eval_at family d bits
\\ ms" for the largest root alone (polrootsreal, then subst at that root).
lcg(d, w) = {my(s = 1, a = 6364136223846793005, b = 1442695040888963407, v = vector(d + 1), n);
  for (i = 0, d, n = 0;
    for (j = 0, ceil(w / 64) - 1, s = (s * a + b) % 2^64; n += shift(s, 64 * j));
    v[i + 1] = n % 2^w - 2^(w - 1));
  Pol(Vecrev(v))};
default(parisizemax, 2000000000);
{
  foreach([[0, 256], [0, 1024], [0, 2048], [1, 256]], c,
    my(d = c[2], f = if (c[1], polchebyshev(d), lcg(d, 64)), df = deriv(f), N0 = x * df, N1 = lcg(d - 1, 32),
       N2 = lcg(d - 1, 128), name = if (c[1], "chebyshev", "random64"));
    foreach([53, 1000], b,
      my(r, v, ti, ts, q, k);
      default(realbitprecision, b);
      gettime();
      r = polrootsreal(f);
      ti = gettime();
      v = vector(#r, i, q = subst(df, x, r[i]); [subst(N0, x, r[i]) / q, subst(N1, x, r[i]) / q, subst(N2, x, r[i]) / q]);
      ts = gettime();
      print("rur_eval ", name, " ", d, " ", b, " ", #r, " ", ti, " ", ts);
      if (!c[1],
        gettime();
        r = polrootsreal(f);
        k = #r;
        q = subst(df, x, r[k]);
        v = [subst(N0, x, r[k]) / q, subst(N1, x, r[k]) / q, subst(N2, x, r[k]) / q];
        print("rur_eval_at ", name, " ", d, " ", b, " ", gettime()))));
}
quit
