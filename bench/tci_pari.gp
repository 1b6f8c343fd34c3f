\\ Peer of BM_tci_points (dense family): polrootsreal on the 1000 lines
\\ x_i = -1 + 2 i / 1000 of the same curves would need the same random
\\ coefficients; this script times the substituted lines of T_d(x) + T_d(y)
\\ and of a dense random curve of PARI's own at degree 4, 8 and 16.
\\ Run: gp -q bench/tci_pari.gp
lines(P) = my(t = getabstime(), n = 0); for (i = 0, 999, n += #polrootsreal(subst(P, x, -1 + 2*i/1000))); [getabstime() - t, n];
setrand(1);
dense(d) = sum(i = 0, d, sum(j = 0, d, (random(65536) - 32768) * x^i * y^j)) + y^d;
{
  for (k = 1, 3, my(d = [4, 8, 16][k], r = lines(subst(dense(d), y, 'y))); print("dense ", d, ": ", r[1], " ms, ", r[2], " roots"));
  for (k = 1, 2, my(d = [10, 20][k], r = lines(polchebyshev(d, 1, x) + polchebyshev(d, 1, y))); print("chebyshev ", d, ": ", r[1], " ms, ", r[2], " roots"));
}
quit;
