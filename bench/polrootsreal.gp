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
quit
