#!/usr/bin/env python3
"""Writes the benchmark systems in kf format: katsura-n (unknowns u0 ... un),
cyclic-n, eco-n and noon-n (unknowns x1 ... xn), over the integers
(characteristic 0); the
system of the example program gb_modp, katsura-4, into examples/; and the
polynomials of the example program real_roots into examples/data/ (the
degree, then the coefficients from the constant term up, one a line).

    python3 tools/gen_systems.py [output directory]   (default bench/data)
"""
import os
import sys
from collections import defaultdict


def term(coeff, exps, names):
    factors = []
    for name, e in zip(names, exps):
        if e == 1:
            factors.append(name)
        elif e > 1:
            factors.append(f"{name}^{e}")
    mag = abs(coeff)
    if not factors:
        body = str(mag)
    elif mag == 1:
        body = "*".join(factors)
    else:
        body = f"{mag}*" + "*".join(factors)
    return ("-" if coeff < 0 else "+", body)


def poly_text(poly, names):
    # Terms in decreasing total degree, then lexicographically, for reading.
    items = sorted(((e, c) for e, c in poly.items() if c), key=lambda t: (-sum(t[0]), [-x for x in t[0]]))
    out = ""
    for i, (e, c) in enumerate(items):
        sign, body = term(c, e, names)
        if i == 0:
            out += ("-" if sign == "-" else "") + body
        else:
            out += f" {sign} {body}"
    return out


def katsura(n):
    nv = n + 1
    names = [f"u{i}" for i in range(nv)]
    polys = []
    for m in range(n):
        p = defaultdict(int)
        for l in range(-n, n + 1):
            a, b = abs(l), abs(m - l)
            if a > n or b > n:
                continue
            e = [0] * nv
            e[a] += 1
            e[b] += 1
            p[tuple(e)] += 1
        e = [0] * nv
        e[m] += 1
        p[tuple(e)] -= 1
        polys.append(p)
    p = defaultdict(int)
    for l in range(nv):
        e = [0] * nv
        e[l] = 1
        p[tuple(e)] += 1 if l == 0 else 2
    p[tuple([0] * nv)] -= 1
    polys.append(p)
    return names, polys


def cyclic(n):
    names = [f"x{i + 1}" for i in range(n)]
    polys = []
    for k in range(1, n):
        p = defaultdict(int)
        for i in range(n):
            e = [0] * n
            for j in range(k):
                e[(i + j) % n] += 1
            p[tuple(e)] += 1
        polys.append(p)
    p = defaultdict(int)
    p[tuple([1] * n)] += 1
    p[tuple([0] * n)] -= 1
    polys.append(p)
    return names, polys


def eco(n):
    # (x_k + sum_{i=1}^{n-k-1} x_i x_{i+k}) x_n - k for k = 1 ... n - 1, and
    # x_1 + ... + x_{n-1} + 1.
    names = [f"x{i + 1}" for i in range(n)]
    polys = []
    for k in range(1, n):
        p = defaultdict(int)
        e = [0] * n
        e[k - 1] += 1
        e[n - 1] += 1
        p[tuple(e)] += 1
        for i in range(1, n - k):
            e = [0] * n
            e[i - 1] += 1
            e[i + k - 1] += 1
            e[n - 1] += 1
            p[tuple(e)] += 1
        p[tuple([0] * n)] -= k
        polys.append(p)
    p = defaultdict(int)
    for i in range(n - 1):
        e = [0] * n
        e[i] = 1
        p[tuple(e)] += 1
    p[tuple([0] * n)] += 1
    polys.append(p)
    return names, polys


def noon(n):
    # 10 x_i (sum_{j != i} x_j^2) - 11 x_i + 10 for i = 1 ... n.
    names = [f"x{i + 1}" for i in range(n)]
    polys = []
    for i in range(n):
        p = defaultdict(int)
        for j in range(n):
            if j == i:
                continue
            e = [0] * n
            e[i] += 1
            e[j] += 2
            p[tuple(e)] += 10
        e = [0] * n
        e[i] = 1
        p[tuple(e)] -= 11
        p[tuple([0] * n)] += 10
        polys.append(p)
    return names, polys


def no_real():
    # x^2 + y^2 + z^2 + 1, x y - 2 z, y^2 - x + 3 z: four complex solutions, none real.
    names = ["x", "y", "z"]
    return names, [{(2, 0, 0): 1, (0, 2, 0): 1, (0, 0, 2): 1, (0, 0, 0): 1}, {(1, 1, 0): 1, (0, 0, 1): -2},
                   {(0, 2, 0): 1, (1, 0, 0): -1, (0, 0, 1): 3}]


def write(path, names, polys):
    with open(path, "w") as f:
        f.write(",".join(names) + "\n0\n")
        f.write(",\n".join(poly_text(p, names) for p in polys) + "\n")


def poly_mul(a, b):
    out = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            out[i + j] += x * y
    return out


def chebyshev_t(d):
    # T_0 = 1, T_1 = x, T_{k+1} = 2x T_k - T_{k-1}
    prev, cur = [1], [0, 1]
    if d == 0:
        return prev
    for _ in range(d - 1):
        nxt = [0] + [2 * c for c in cur]
        for i, c in enumerate(prev):
            nxt[i] -= c
        prev, cur = cur, nxt
    return cur


def mignotte(d, a):
    # x^d - 2 (a x - 1)^2
    p = [0] * (d + 1)
    p[0], p[1], p[2] = -2, 4 * a, -2 * a * a
    p[d] += 1
    return p


def write_univariate(path, coeffs):
    with open(path, "w") as f:
        f.write(f"{len(coeffs) - 1}\n")
        f.write("".join(f"{c}\n" for c in coeffs))


def main():
    root = os.path.join(os.path.dirname(__file__), "..")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "bench", "data")
    for name, (names, polys) in {"katsura4": katsura(4), "katsura5": katsura(5), "katsura6": katsura(6),
                                 "katsura7": katsura(7), "katsura8": katsura(8), "katsura9": katsura(9),
                                 "katsura10": katsura(10), "katsura11": katsura(11), "katsura12": katsura(12),
                                 "cyclic5": cyclic(5), "cyclic6": cyclic(6), "cyclic7": cyclic(7),
                                 "eco11": eco(11), "eco12": eco(12), "noon7": noon(7)}.items():
        write(os.path.join(out, name + ".kf"), names, polys)
    # The smaller systems of the agreement with the peers (bench/singular_solve.sh) and the larger ones of the
    # performance anchor (bench/rur_f4c_bench.cpp).
    for name, (names, polys) in {"eco6": eco(6), "eco7": eco(7), "eco8": eco(8), "eco9": eco(9), "eco10": eco(10),
                                 "noon3": noon(3), "noon4": noon(4), "noon6": noon(6)}.items():
        write(os.path.join(out, name + ".kf"), names, polys)
    write(os.path.join(root, "examples", "katsura4.kf"), *katsura(4))
    data = os.path.join(root, "examples", "data")
    os.makedirs(data, exist_ok=True)
    # The systems of the example program solve_real: cyclic-5 (no variable separates: a linear form does), eco-6
    # (a linear polynomial: one variable is a linear form of the others) and one without real solutions.
    write(os.path.join(data, "cyclic5.kf"), *cyclic(5))
    write(os.path.join(data, "eco6.kf"), *eco(6))
    write(os.path.join(data, "no_real.kf"), *no_real())
    write_univariate(os.path.join(data, "chebyshev100.txt"), chebyshev_t(100))
    write_univariate(os.path.join(data, "mignotte100.txt"), mignotte(100, 16))
    # x (2x - 1) (x + 3) (x^2 - 2) (x - 5)^2: exact roots at 0, 1/2, -3 and 5
    # (a double one), two irrational ones.
    dyadic = [0, 1]
    for f in ([-1, 2], [3, 1], [-2, 0, 1], [-5, 1], [-5, 1]):
        dyadic = poly_mul(dyadic, f)
    write_univariate(os.path.join(data, "dyadic.txt"), dyadic)


if __name__ == "__main__":
    main()
