\\ Peer of BM_biv_resultant: polresultant(F, G, y) (F the longer, P on a tie)
\\ on the pairs that `biv_bench --dump=DIR` writes.
\\ Run: DIR=/tmp/biv gp -q bench/biv_pari.gp   (DIR defaults to /tmp/biv)
dir = getenv("DIR"); if (dir == 0, dir = "/tmp/biv");
one(f, d, b) = {
  my(P = read(Str(dir, "/biv_", f, "_", d, "_", b, "_P.txt")), Q = read(Str(dir, "/biv_", f, "_", d, "_", b, "_Q.txt")));
  my(F = P, G = Q); if (poldegree(Q, y) > poldegree(P, y), F = Q; G = P);
  my(t = getabstime(), R = polresultant(F, G, y));
  print("family ", f, " degree ", d, " bits ", b, ": ", getabstime() - t, " ms, deg ", poldegree(R, x));
}
default(parisizemax, 2^32);
{
  foreach([[0, 10, 16], [0, 10, 64], [0, 20, 16], [0, 20, 64]], c, one(c[1], c[2], c[3]));
}
quit;
