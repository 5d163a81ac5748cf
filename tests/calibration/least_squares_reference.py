# The exact least-squares references of PolynomialFitTest, computed once with rational
# arithmetic (fractions) and pasted into the test: scattered samples far from zero, the
# tensor-product quadratic fitted by exact Gauss-Jordan elimination of the normal
# equations, evaluated at the nodes of the extents [5000, 5500, 6000] per axis.
from fractions import Fraction
import itertools
import random


def terms(position):
    # Term k: input i to the power (k // 3**i) % 3, the first input changing fastest.
    n = len(position)
    return [eval_term(position, k) for k in range(3 ** n)]


def eval_term(position, k):
    value = Fraction(1)
    for x in position:
        value *= x ** (k % 3)
        k //= 3
    return value


def least_squares(samples):
    rows = [terms([Fraction(v) for v in s[:-1]]) for s in samples]
    m = len(rows[0])
    a = [[sum(r[i] * r[j] for r in rows) for j in range(m)] + [sum(r[i] * Fraction(s[-1]) for r, s in zip(rows, samples))]
         for i in range(m)]
    for c in range(m):
        pivot = next(r for r in range(c, m) if a[r][c] != 0)
        a[c], a[pivot] = a[pivot], a[c]
        a[c] = [v / a[c][c] for v in a[c]]
        for r in range(m):
            if r != c and a[r][c] != 0:
                factor = a[r][c]
                a[r] = [v - factor * w for v, w in zip(a[r], a[c])]
    return [row[m] for row in a]


def report(name, samples):
    coefficients = least_squares(samples)
    n = len(samples[0]) - 1
    print(name, "samples")
    for s in samples:
        print("    {" + ", ".join(repr(v) for v in s[:-1]) + ", %d}," % s[-1])
    print(name, "nodes, first input fastest")
    for node in itertools.product((5000, 5500, 6000), repeat=n):
        position = [Fraction(v) for v in reversed(node)]
        print("    %.9f," % float(sum(c * t for c, t in zip(coefficients, terms(position)))))


random.seed(1)
cube = []
for _ in range(27):
    x, y, z = (random.randint(10000, 12000) / 2 for _ in range(3))
    u, v, w = (x - 5000) / 1000, (y - 5000) / 1000, (z - 5000) / 1000
    cube.append((x, y, z, round(40 + 120 * u + 60 * v * v - 30 * u * w + 25 * z / 1000 + random.randint(-3, 3))))
report("cube", cube)

line = []
for _ in range(7):
    x = random.randint(10000, 12000) / 2
    line.append((x, round(100 + 50 * ((x - 5000) / 1000) ** 2 + random.randint(-5, 5))))
report("line", line)
