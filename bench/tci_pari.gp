\\ Peer of BM_tci_points: PARI/GP polrootsreal on the same 1000 substituted
\\ lines x_i = -1 + 2 i / 1000 of the same curves: the dense random curves of
\\ degree 4, 8 and 16 (bench/data/tci_dense.gp, written by tci_bench with
\\ TCI_BENCH_WRITE_GP) and T_d(x) + T_d(y) for d = 10 and 20.
\\ Run from the source tree: gp -q bench/tci_pari.gp
lines(P) = my(t = getabstime(), n = 0); for (i = 0, 999, n += #polrootsreal(subst(P, x, -1 + 2*i/1000))); [getabstime() - t, n];
read("bench/data/tci_dense.gp");
{
  my(D = [tci_dense4, tci_dense8, tci_dense16]);
  for (k = 1, 3, my(r = lines(D[k])); print("dense ", poldegree(D[k], x), ": ", r[1], " ms, ", r[2], " roots"));
  for (k = 1, 2, my(d = [10, 20][k], r = lines(polchebyshev(d, 1, x) + polchebyshev(d, 1, y))); print("chebyshev ", d, ": ", r[1], " ms, ", r[2], " roots"));
}
quit;
