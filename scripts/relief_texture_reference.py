#!/usr/bin/env python3
"""Evaluates a few relief texture kernels straight from their formulas, apart
from the engine's code, to give the golden points of
engine/tests/cam_relief/textures_test.cpp. Run once; not part of CI."""
import math

M32 = 0xFFFFFFFF
def mix(x):
    y = ((x ^ (x >> 13)) * 0x4BF19F61) & M32
    return y ^ (y >> 16)
def unit(h): return h / 4294967295.0
def key(i, j): return (((i & M32) * 0x27D4EB2F) ^ ((j & M32) * 0x165667B1)) & M32
def C(t): return 0.0 if not t > 0 else (t if t < 1 else 1.0)
def S(t): return t * t * (3 - 2 * t)
def Hc(t): return 0.5 + 0.5 * math.cos(t)

class Spec:
    def __init__(self, width=150.0, height=150.0, depth=3.0, scale=30.0, k=0.65, direction=0.0, seed=1, border=8.0):
        self.W, self.H, self.depth, self.s, self.k, self.dir, self.seed, self.border = width, height, depth, scale, k, direction, seed, border
        self.c = (seed * 0x85EBCA77) & M32
        self.e = 2 * math.pi * unit(mix(self.c))
    def uv(self, x, y):
        t = self.dir * math.pi / 180
        return ((x * math.cos(t) + y * math.sin(t)) / self.s, (y * math.cos(t) - x * math.sin(t)) / self.s)

def scallop(sp, u, v):
    f1 = f2 = math.inf
    J = 0.45 * sp.k
    for i in range(math.floor(v) - 2, math.floor(v) + 3):
        o = 0.25 if i % 2 == 0 else -0.25
        for j in range(math.floor(u) - 2, math.floor(u) + 3):
            K = key(i, j)
            jx = unit(mix(K ^ sp.c)); jy = unit(mix(K ^ ((sp.c - 0x652F07B3) & M32)))
            d = math.hypot(u - (j + 0.5 + o + (jx - 0.5) * J), v - (i + 0.5 + (jy - 0.5) * J))
            if d < f1: f2, f1 = f1, d
            elif d < f2: f2 = d
    return S(C(1 - C(f1 / f2)))

def current(sp, u, v):
    up = u
    for i in range(math.floor(v / 3) - 1, math.floor(v / 3) + 2):
        for j in range(math.floor(u / 3) - 1, math.floor(u / 3) + 2):
            K = key(i, j)
            jx = unit(mix(K ^ sp.c)); jy = unit(mix(K ^ ((sp.c - 0x568D76BF) & M32))); jd = unit(mix(K ^ ((sp.c - 0x0F7FF92B) & M32)))
            cx = 3 * j + 1.5 + 0.8 * (jx - 0.5); cy = 3 * i + 1.5 + 0.8 * (jy - 0.5)
            wx, wy = u - cx, v - cy
            t = C(1 - math.hypot(wx, wy) / 2.5)
            a = sp.k * (4.5 if jd > 0.5 else -4.5) * S(t)
            up += wx * math.cos(a) - wy * math.sin(a) - wx
    p = 2 * math.pi * up + 0.6 * sp.k * math.sin(1.8 * v + sp.e)
    return Hc(p) ** 2.5

def ripples(sp, u, v, n=3, lam=0.12):
    total = 0.0
    for i in range(n):
        b = sp.c ^ ((i * 0x165667B1) & M32)
        px = (0.7 * unit(mix(b)) + 0.15) * sp.W; py = (0.7 * unit(mix(b ^ 0x27D4EB2F)) + 0.15) * sp.H
        ui, vi = sp.uv(px, py)
        d = math.hypot(u - ui, v - vi)
        total += math.cos(2 * math.pi * d) * math.exp(-lam * d * d)
    return C(0.5 + 0.5 / n * total)

def guilloche(sp, u, v, amp=0.3, lobes=8):
    uc, vc = sp.uv(sp.W / 2, sp.H / 2)
    X, Y = u - uc, v - vc
    r = math.hypot(X, Y); t = S(C(r))
    w = amp * t * math.sin(sp.e + lobes * math.atan2(Y, X))
    return C(0.5 + 0.25 * math.cos(2 * math.pi * (r + w)) + 0.25 * math.cos(0.6 * t + 2 * math.pi * (r - w)))

def height(sp, f, x, y):
    d = min(x, sp.W - x, y, sp.H - y)
    fade = S(C(d / sp.border)) if sp.border > 0 else 1
    u, v = sp.uv(x, y)
    return -sp.depth * f(sp, u, v) * fade

cases = [
    ("scallop", Spec(), scallop, [(37.3, 81.9), (75.0, 75.0), (4.0, 120.5)]),
    ("current", Spec(direction=20.0, seed=9), current, [(37.3, 81.9), (110.2, 14.6)]),
    ("ripples", Spec(depth=2.0, seed=5), ripples, [(37.3, 81.9), (75.0, 75.0)]),
    ("guilloche", Spec(depth=1.0, direction=-45.0), guilloche, [(37.3, 81.9), (80.0, 71.0)]),
]
for name, sp, f, points in cases:
    for x, y in points:
        print(f'{{"{name}", {sp.depth}, {sp.dir}, {sp.seed}u, {x}, {y}, {height(sp, f, x, y)!r}}},')
