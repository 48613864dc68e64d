#!/usr/bin/python3
"""Draws Tuffle's artwork: the animation frames and the application icons.

Everything is built from vector shapes (ellipses, tapered strokes, rounded
polygons) described as signed distance functions, rasterised with 4x4
supersampling and written as plain RGBA PNG files by hand.  Only the standard
library is used and nothing is random, so running the script again gives the
same bytes.

    /usr/bin/python3 tools/gen_sprites.py [--out ROOT] [--sheet SHEET.png] [--check]
    /usr/bin/python3 tools/gen_sprites.py --hicolor DIR

--out      root directory to write into (default: the repository root)
--sheet    also write an enlarged contact sheet of all frames for review
--check    validate the files under ROOT instead of drawing them
--hicolor  write only the desktop icons: DIR/<n>x<n>/apps/<id>.png for the
           freedesktop.org icon theme sizes and DIR/icon.icns for the macOS
           application bundle (the repository keeps them in icons/hicolor and
           icons/icon.icns, which a full run also rewrites)
"""

import argparse
import math
import json
import os
import struct
import sys
import zlib

FRAME = 64
SS = 4                      # samples per pixel along each axis
LIMIT = (3, 3, 61, 61)      # drawable pixel box for frames (x0, y0, x1, y1)
FLOOR = 59.75               # fill bottom of planted feet; outline reaches row 60
LW = 1.15                   # outline width in frame pixels


def read_modes():
    """(mode, frame count) pairs of the built-in pack's pet.json, in its order."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                        "ui", "pet_art", "tuffle", "pet.json")
    with open(path, encoding="utf-8") as fh:
        modes = json.load(fh)["modes"]
    return [(mode, len(animation["frames"])) for mode, animation in modes.items()]


MODES = read_modes()
ICON_SIZES = (16, 32, 64, 128, 256)
HICOLOR_SIZES = (16, 32, 48, 64, 128, 256)
APP_ID = "com.tuffle.desktoppet"
# macOS icon family: element type and pixel size (the @2x entries of a point
# size hold the picture of twice as many pixels).
ICNS_TYPES = (("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256),
              ("ic09", 512), ("ic11", 32), ("ic12", 64), ("ic13", 256), ("ic14", 512))

# ---------------------------------------------------------------- palette --
OUT = (44, 20, 68)
FUR = [(222, 198, 250), (178, 138, 232), (136, 96, 204), (92, 58, 156)]
SPOT = [(150, 106, 216), (116, 74, 186), (90, 54, 158), (62, 34, 116)]
BELLY = [(246, 236, 255), (226, 208, 250), (196, 170, 238), (160, 128, 214)]
EAR_IN = [(255, 206, 228), (248, 160, 200), (222, 120, 172)]
PAW = [(240, 226, 255), (214, 192, 246), (176, 146, 226), (140, 104, 200)]
EYE = [(26, 12, 46), (40, 22, 72), (96, 60, 160), (150, 110, 214)]
SHEEN = (250, 242, 255)
WHITE = (255, 255, 255)
NOSE = (246, 128, 170)
BLUSH = (255, 120, 168, 0.42)
MOUTH_IN = [(112, 24, 62), (150, 40, 84)]
TONGUE = (250, 124, 156)
ZCOL = (236, 228, 255)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def lerp(a, b, t):
    return a + (b - a) * t


def smooth(t):
    t = clamp(t)
    return t * t * (3 - 2 * t)


def ramp(stops, t):
    """Piecewise-linear colour ramp; t in 0..1 runs light to dark."""
    t = clamp(t) * (len(stops) - 1)
    i = min(int(t), len(stops) - 2)
    f = t - i
    a, b = stops[i], stops[i + 1]
    return (a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f,
            a[2] + (b[2] - a[2]) * f)


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t,
            a[2] + (b[2] - a[2]) * t)


# ----------------------------------------------------------------- shapes --
class Shape:
    """A signed distance function (negative inside) with a bounding box."""
    __slots__ = ("f", "box")

    def __init__(self, f, box):
        self.f = f
        self.box = box


def ellipse(cx, cy, rx, ry, ang=0.0):
    c, s = math.cos(ang), math.sin(ang)
    irx, iry = 1.0 / rx, 1.0 / ry
    irx2, iry2 = irx * irx, iry * iry
    rmin = min(rx, ry)
    sqrt = math.sqrt

    def f(x, y):
        dx, dy = x - cx, y - cy
        u, v = dx * c + dy * s, dy * c - dx * s
        k0 = sqrt((u * irx) ** 2 + (v * iry) ** 2)
        if k0 < 1e-9:
            return -rmin
        k1 = sqrt((u * irx2) ** 2 + (v * iry2) ** 2)
        return k0 * (k0 - 1.0) / k1

    hw = math.hypot(rx * c, ry * s)
    hh = math.hypot(rx * s, ry * c)
    return Shape(f, (cx - hw, cy - hh, cx + hw, cy + hh))


def stroke(pts, radii):
    """Polyline swept by a circle whose radius varies along it."""
    segs = []
    for (a, ra), (b, rb) in zip(zip(pts, radii), zip(pts[1:], radii[1:])):
        ex, ey = b[0] - a[0], b[1] - a[1]
        l2 = ex * ex + ey * ey
        segs.append((a[0], a[1], ex, ey, 1.0 / l2 if l2 > 1e-12 else 0.0,
                     ra, rb - ra))
    sqrt = math.sqrt

    def f(x, y):
        best = 1e9
        for ax, ay, ex, ey, il, ra, dr in segs:
            wx, wy = x - ax, y - ay
            h = (wx * ex + wy * ey) * il
            h = 0.0 if h < 0.0 else 1.0 if h > 1.0 else h
            dx, dy = wx - ex * h, wy - ey * h
            d = sqrt(dx * dx + dy * dy) - ra - dr * h
            if d < best:
                best = d
        return best

    r = max(radii)
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return Shape(f, (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r))


def polygon(pts, r=0.0):
    """Polygon grown by r, which rounds its corners."""
    n = len(pts)

    def f(x, y):
        d = (x - pts[0][0]) ** 2 + (y - pts[0][1]) ** 2
        sign = 1.0
        j = n - 1
        for i in range(n):
            xi, yi = pts[i]
            xj, yj = pts[j]
            ex, ey = xj - xi, yj - yi
            wx, wy = x - xi, y - yi
            h = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey))
            bx, by = wx - ex * h, wy - ey * h
            d = min(d, bx * bx + by * by)
            c1, c2, c3 = y >= yi, y < yj, ex * wy > ey * wx
            if (c1 and c2 and c3) or not (c1 or c2 or c3):
                sign = -sign
            j = i
        return sign * math.sqrt(d) - r

    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return Shape(f, (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r))


def union(*shapes, k=0.0):
    """Union; k > 0 blends the shapes into one another smoothly."""
    fs = [s.f for s in shapes]

    def f(x, y):
        d = fs[0](x, y)
        for g in fs[1:]:
            e = g(x, y)
            if k > 0.0:
                h = max(k - abs(d - e), 0.0) / k
                d = min(d, e) - h * h * k * 0.25
            elif e < d:
                d = e
        return d

    return Shape(f, (min(s.box[0] for s in shapes), min(s.box[1] for s in shapes),
                     max(s.box[2] for s in shapes), max(s.box[3] for s in shapes)))


def cut(shape, mask):
    """Part of shape that lies inside mask."""
    f, g = shape.f, mask.f
    return Shape(lambda x, y: max(f(x, y), g(x, y)), shape.box)


def below(y0):
    return Shape(lambda x, y: y0 - y, (-1e9, y0, 1e9, 1e9))


def spline(ctrl, n=6):
    """Catmull-Rom curve through the control points."""
    p = [ctrl[0]] + list(ctrl) + [ctrl[-1]]
    out = []
    for i in range(1, len(p) - 2):
        p0, p1, p2, p3 = p[i - 1], p[i], p[i + 1], p[i + 2]
        for j in range(n):
            t = j / n
            t2, t3 = t * t, t * t * t
            out.append(tuple(0.5 * (2 * p1[a] + (p2[a] - p0[a]) * t
                                    + (2 * p0[a] - 5 * p1[a] + 4 * p2[a] - p3[a]) * t2
                                    + (3 * p1[a] - p0[a] - 3 * p2[a] + p3[a]) * t3)
                             for a in (0, 1)))
    out.append(tuple(ctrl[-1]))
    return out


def rotate(p, c, ang):
    s, co = math.sin(ang), math.cos(ang)
    dx, dy = p[0] - c[0], p[1] - c[1]
    return (c[0] + dx * co - dy * s, c[1] + dx * s + dy * co)


class Pen:
    """Places pose coordinates on the canvas: squash/stretch about the floor
    anchor, then a swing about a pivot.  Shapes made through a pen follow it."""

    def __init__(self, sx=1.0, sy=1.0, rot=0.0, pivot=(32.0, 8.0), anchor=(32.0, 61.0), dy=0.0):
        self.sx, self.sy, self.rot, self.dy = sx, sy, rot, dy
        self.pivot, self.anchor = pivot, anchor
        self.k = math.sqrt(sx * sy)

    def pt(self, x, y):
        ax, ay = self.anchor
        p = (ax + (x - ax) * self.sx, ay + (y - ay) * self.sy + self.dy)
        return rotate(p, self.pivot, self.rot) if self.rot else p

    def ell(self, cx, cy, rx, ry, ang=0.0):
        x, y = self.pt(cx, cy)
        return ellipse(x, y, rx * self.sx, ry * self.sy, ang + self.rot)

    def line(self, pts, radii):
        if not isinstance(radii, (list, tuple)):
            radii = [radii] * len(pts)
        return stroke([self.pt(*p) for p in pts], [r * self.k for r in radii])

    def curve(self, ctrl, r0, r1, n=6):
        pts = spline(ctrl, n)
        m = len(pts) - 1
        return self.line(pts, [lerp(r0, r1, i / m) for i in range(m + 1)])

    def arc(self, cx, cy, rx, ry, a0, a1, r, n=8):
        pts = [(cx + rx * math.cos(lerp(a0, a1, i / n)),
                cy + ry * math.sin(lerp(a0, a1, i / n))) for i in range(n + 1)]
        return self.line(pts, r)

    def poly(self, pts, r):
        return polygon([self.pt(*p) for p in pts], r * self.k)


# ----------------------------------------------------------------- canvas --
class Canvas:
    """Supersampled painter's canvas.  view = (x0, y0, span) is the square of
    design space (frame pixels) that maps onto the image."""

    def __init__(self, size, ss=SS, view=(0.0, 0.0, float(FRAME)), limit=None, lw=LW):
        self.size, self.ss, self.lw = size, ss, lw
        self.n = n = size * ss
        self.ox, self.oy, span = view
        self.k = n / span
        self.buf = [None] * (n * n)
        x0, y0, x1, y1 = limit if limit else (0, 0, size, size)
        self.lim = (x0 * ss, y0 * ss, x1 * ss, y1 * ss)

    def draw(self, shape, fill, line=None, lw=0.0, clip=None):
        """Fill shape (colour or fill(x, y, d) callable) and ring it with an
        outline of width lw.  Colours with a 4th component are blended."""
        if line is None:
            lw = 0.0
        k, ox, oy = self.k, self.ox, self.oy
        bx0, by0, bx1, by1 = shape.box
        li0, lj0, li1, lj1 = self.lim
        i0 = max(li0, int(math.floor((bx0 - lw - ox) * k)))
        i1 = min(li1, int(math.ceil((bx1 + lw - ox) * k)))
        j0 = max(lj0, int(math.floor((by0 - lw - oy) * k)))
        j1 = min(lj1, int(math.ceil((by1 + lw - oy) * k)))
        f = shape.f
        cf = clip.f if clip else None
        call = callable(fill)
        buf, n = self.buf, self.n
        for j in range(j0, j1):
            y = oy + (j + 0.5) / k
            row = j * n
            for i in range(i0, i1):
                x = ox + (i + 0.5) / k
                d = f(x, y)
                if d > lw:
                    continue
                if cf and cf(x, y) > 0.0:
                    continue
                if d <= 0.0:
                    c = fill(x, y, d) if call else fill
                else:
                    c = line
                if len(c) == 4:
                    a = c[3]
                    old = buf[row + i]
                    if old is None:
                        c = (c[0], c[1], c[2], a)
                    else:
                        oa = old[3]
                        na = a + oa * (1 - a)
                        c = tuple((c[m] * a + old[m] * oa * (1 - a)) / na
                                  for m in range(3)) + (na,)
                    buf[row + i] = c
                else:
                    buf[row + i] = (c[0], c[1], c[2], 1.0)

    def pixels(self):
        """Box-filter the samples down to 8-bit straight-alpha RGBA bytes."""
        size, ss, n, buf = self.size, self.ss, self.n, self.buf
        out = bytearray(size * size * 4)
        cnt = ss * ss
        for py in range(size):
            for px in range(size):
                r = g = b = a = 0.0
                for sj in range(ss):
                    base = (py * ss + sj) * n + px * ss
                    for si in range(ss):
                        c = buf[base + si]
                        if c is not None:
                            w = c[3]
                            r += c[0] * w
                            g += c[1] * w
                            b += c[2] * w
                            a += w
                ab = int(a / cnt * 255 + 0.5)
                o = (py * size + px) * 4
                if ab > 0:
                    out[o:o + 4] = bytes((int(r / a + 0.5), int(g / a + 0.5),
                                          int(b / a + 0.5), ab))
        return bytes(out)


# ---------------------------------------------------------------- shaders --
def fur(balls, decals=(), stops=FUR):
    """Soft ball shading, lit from the top left.  balls: (shape, cx, cy, R);
    the ball nearest the sample decides the lighting.  decals: (shape, stops)
    patches (spots, belly) that reuse the lighting with other colours."""
    def shade(x, y, d):
        _, cx, cy, R = balls[0]
        if len(balls) > 1:
            best = 1e9
            for s, bx, by, br in balls:
                e = s.f(x, y)
                if e < best:
                    best, cx, cy, R = e, bx, by, br
        u, v = (x - cx) / R, (y - cy) / R
        lit = 0.55 * u + 0.8 * v
        t = 0.42 + 0.4 * lit
        if d > -1.8:                       # darker rim on the shadow side
            t += 0.3 * (1 + d / 1.8) * max(0.0, lit + 0.15)
        stops_ = stops
        for s, st in decals:
            if s.f(x, y) <= 0:
                stops_ = st
        c = ramp(stops_, t)
        hx, hy = u + 0.36, v + 0.5         # soft sheen
        h = 1 - (hx * hx + hy * hy) / 0.1
        if h > 0:
            c = mix(c, SHEEN, 0.4 * h)
        return c
    return shade


def vgrad(stops, y0, y1):
    return lambda x, y, d: ramp(stops, (y - y0) / (y1 - y0))


# ------------------------------------------------------------ body parts --
def draw_ears(cv, pen, hx, hy, hrx, hry, turn=0.0, droop=0.0):
    """Both ears, drawn behind the head.  turn (0..1) swings them towards the
    right for a three-quarter view, droop tips them outwards."""
    for side in (-1, 1):
        w = 1.0 - 0.35 * turn if side > 0 else 1.0 + 0.1 * turn
        def at(a, b):
            return (hx + hrx * (turn * 0.2 + side * a * w), hy + hry * b)
        outer, tip, inner = at(0.93, -0.18), at(0.74, -1.08), at(0.2, -0.84)
        pts = [outer, tip, inner]
        pts = [rotate(p, (hx, hy), side * droop) for p in pts]
        ear = pen.poly(pts, 2.0)
        cx = sum(p[0] for p in pts) / 3
        cy = sum(p[1] for p in pts) / 3
        ear_c = pen.pt(cx, cy)
        cv.draw(ear, fur([(ear, ear_c[0], ear_c[1], 9.0)]), OUT, cv.lw)
        tx, ty = pts[1]
        inner_pts = [(lerp(cx, p[0], 0.62) + (tx - cx) * 0.16,
                      lerp(cy, p[1], 0.62) + (ty - cy) * 0.16 + 1.2) for p in pts]
        ip = pen.poly(inner_pts, 1.1)
        top, bot = pen.pt(tx, ty)[1], pen.pt(cx, cy + 4)[1]
        cv.draw(ip, vgrad(EAR_IN, top, bot))


def draw_tail(cv, pen, ctrl, r0=3.1, r1=2.1):
    """Tapered tail through the control points, darker at the tip."""
    tail = pen.curve(ctrl, r0, r1)
    tip = pen.pt(*ctrl[-1])
    b = tail.box
    cx, cy = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
    tip_patch = ellipse(tip[0], tip[1], 4.2, 4.2)
    cv.draw(tail, fur([(tail, cx, cy, 11.0)], [(tip_patch, SPOT)]), OUT, cv.lw)


def draw_eye(cv, pen, ex, ey, rx, ry, style):
    if style == "closed":            # relaxed lid line, curving down
        cv.draw(pen.arc(ex, ey + 0.4, rx * 1.05, ry * 0.45, 0.15, math.pi - 0.15, 0.62), OUT)
        return
    if style == "happy":             # smiling ^ arc
        cv.draw(pen.arc(ex, ey + 1.6, rx * 1.05, ry * 0.75, math.pi + 0.25,
                        2 * math.pi - 0.25, 0.72), OUT)
        return
    x, y = pen.pt(ex, ey)
    eye = pen.ell(ex, ey, rx, ry)
    cv.draw(eye, vgrad(EYE, y - ry * 0.9, y + ry * 1.05), OUT, 0.35)
    cv.draw(pen.ell(ex - rx * 0.3, ey - ry * 0.36, rx * 0.46, rx * 0.44), WHITE)
    cv.draw(pen.ell(ex + rx * 0.38, ey + ry * 0.42, rx * 0.2, rx * 0.2), WHITE)


def draw_face(cv, pen, hx, hy, head, eyes="open", mouth="w", turn=0.0, blush=True):
    """Eyes, nose, mouth and cheeks around the face centre (hx, hy)."""
    fx = hx + 5.5 * turn
    gap = 7.3 - 1.2 * turn
    for side in (-1, 1):
        w = 1.0 - 0.28 * turn * side
        draw_eye(cv, pen, fx + side * gap * (1 - 0.12 * turn * side), hy, 3.5 * w, 4.3, eyes)
    if blush:
        for side in (-1, 1):
            w = 1.0 - 0.4 * turn * side
            cv.draw(pen.ell(fx + side * (gap + 4.6) * w, hy + 5.4, 2.7 * w, 1.6), BLUSH,
                    clip=head)
    ny = hy + 5.0
    cv.draw(pen.poly([(fx - 1.1, ny - 0.5), (fx + 1.1, ny - 0.5), (fx, ny + 0.6)], 0.55), NOSE)
    my = ny + 1.4
    if mouth == "open":
        x, y = pen.pt(fx, my + 0.3)
        m = cut(pen.ell(fx, my + 0.3, 2.6, 2.9), below(y - 0.1))
        tongue = pen.ell(fx, my + 2.5, 1.8, 1.3)
        cv.draw(m, lambda px, py, d: TONGUE if tongue.f(px, py) <= 0
                else ramp(MOUTH_IN, (py - y) / 2.5), OUT, 0.55)
        cv.draw(pen.line([(fx - 2.6, my + 0.2), (fx, my - 0.6), (fx + 2.6, my + 0.2)], 0.38), OUT)
    elif mouth == "o":
        cv.draw(pen.ell(fx, my + 1.0, 1.35, 1.15), ramp(MOUTH_IN, 0.4), OUT, 0.45)
    else:
        cv.draw(pen.line([(fx, ny + 0.3), (fx, my)], 0.36), OUT)
        cv.draw(pen.arc(fx - 1.25, my, 1.25, 1.0, 0.0, math.pi, 0.38, 6), OUT)
        cv.draw(pen.arc(fx + 1.25, my, 1.25, 1.0, 0.0, math.pi, 0.38, 6), OUT)


def draw_paw(cv, pen, px, py, rx, ry, ang=0.0):
    """Pale oval paw with two toe creases."""
    paw = pen.ell(px, py, rx, ry, ang)
    x, y = pen.pt(px, py)
    cv.draw(paw, fur([(paw, x, y, rx + 1)], stops=PAW), OUT, cv.lw)
    for dx in (-1.25, 1.25):
        a = rotate((px + dx, py + ry * 0.2), (px, py), ang)
        b = rotate((px + dx, py + ry * 0.85), (px, py), ang)
        cv.draw(pen.line([a, b], 0.32), OUT)


def shadowed(stops, t=0.28):
    return [mix(c, SPOT[3], t) for c in stops]


def draw_leg(cv, pen, hip, foot, r, behind=False):
    """Fur-coloured leg ending in a pale paw; legs on the far side are darker."""
    leg = pen.line([hip, foot], [r * 1.15, r])
    fx, fy = pen.pt(*foot)
    hx, hy = pen.pt(*hip)
    paw = ellipse(fx, fy + 0.6, r + 0.6, r * 0.95)
    fur_c, paw_c = (shadowed(FUR), shadowed(PAW)) if behind else (FUR, PAW)
    cv.draw(leg, fur([(leg, hx, (hy + fy) / 2, r + 5)], [(paw, paw_c)], fur_c), OUT, cv.lw)


def draw_z(cv, x, y, s):
    """Outlined letter z of size s with its top-left corner at (x, y)."""
    r = 0.55 + 0.06 * s
    z = stroke([(x, y), (x + s, y), (x, y + s), (x + s, y + s)], [r] * 4)
    cv.draw(z, ZCOL, OUT, 0.85)


# ------------------------------------------------------------------ poses --
def draw_upright(cv, k=0.0, breath=0.0, squash=0.0, eyes="open", mouth="w",
                 tail=0.0, swing=0.0, kick=0.0, lift=0.0):
    """Front-facing cat.  k blends from sitting (0) to hanging from the scruff
    with the front paws tucked on the belly (1).  breath (0..1) lowers the
    head and squashes the body, squash (-1..1) flattens the whole cat against
    the floor, swing rotates it about the scruff, kick swings the legs and
    lift raises everything off the floor."""
    e = smooth(k)
    pen = Pen(sx=1 + 0.06 * squash, sy=1 - 0.1 * squash, rot=swing, pivot=(32.0, 6.0), dy=-lift)
    hx, hy = 32.0, lerp(30.5, 25.0, e) + 0.9 * breath
    hrx, hry = 18.0, 14.3
    bbot = lerp(FLOOR - 0.05, 54.0, e)
    bry = lerp(12.8, 13.2, e) - 0.45 * breath
    brx = lerp(15.8, 12.6, e) + 0.25 * breath
    bx, by = 32.0, bbot - bry

    base = (bx - brx * 0.45, by + bry * 0.55)
    sit = [(0.0, 0.0), (-7.5, 3.0), (-13.0, -1.0), (-15.0, -8.0),
           (-13.5, -14.0), (-10.5, -16.0), (-9.5, -13.5)]
    hang = [(0.0, 0.0), (-3.5, 4.0), (-6.5, 7.5), (-9.5, 9.3),
            (-12.5, 8.0), (-13.0, 4.5), (-11.0, 2.5)]
    ctrl = [(base[0] + lerp(a[0], b[0], e), base[1] + lerp(a[1], b[1], e))
            for a, b in zip(sit, hang)]
    ctrl = [rotate(p, base, tail) for p in ctrl]
    draw_tail(cv, pen, ctrl)

    if k > 0.0:
        for side in (-1, 1):
            hip = (bx + side * 5.4, by + bry * 0.35)
            foot = (bx + side * 5.9, FLOOR - 2.7)
            foot = rotate(foot, hip, kick * side)
            draw_leg(cv, pen, hip, foot, 2.8)

    draw_ears(cv, pen, hx, hy, hrx, hry)
    head = pen.ell(hx, hy, hrx, hry)
    body = pen.ell(bx, by, brx, bry)
    fig = union(head, body, k=4.0)
    hc, bc = pen.pt(hx, hy), pen.pt(bx, by)
    decals = [(pen.ell(bx, by + bry * lerp(0.22, 0.34, e), brx * 0.56, bry * lerp(0.62, 0.52, e)),
               BELLY),
              (pen.ell(hx + 9.5, hy - 9.0, 4.2, 3.0, 0.35), SPOT),
              (pen.ell(hx + 4.0, hy - 12.5, 2.2, 1.8, 0.2), SPOT),
              (pen.ell(hx - 16.5, hy + 1.0, 3.0, 4.0, 0.2), SPOT),
              (pen.ell(bx + brx * 0.78, by + 1.0, 3.6, 4.6, -0.2), SPOT),
              (pen.ell(bx - brx * 0.82, by + 4.5, 3.0, 3.8, 0.3), SPOT)]
    cv.draw(fig, fur([(head, hc[0], hc[1], 20.0), (body, bc[0], bc[1], 17.0)], decals),
            OUT, cv.lw)

    for side in (-1, 1):
        px = lerp(bx + side * 6.6, bx + side * 5.0, e)
        py = lerp(FLOOR - 2.9, by - 3.0, e)
        draw_paw(cv, pen, px, py, lerp(4.4, 3.3, e), lerp(2.9, 2.6, e), side * 0.45 * e)

    draw_face(cv, pen, hx, hy + 0.5, head, eyes, mouth)


def draw_walker(cv, phase):
    """Side view, walking to the right in a diagonal gait."""
    bob = 0.5 - 0.5 * math.cos(4 * math.pi * phase)
    pen = Pen()
    bx, by, brx, bry = 29.0, 46.4 - 0.7 * bob, 15.3, 10.4
    hx, hy, hrx, hry = 43.5, 31.5 - 0.8 * bob, 13.5, 12.0
    legs = {}
    for name, hip_x, off in (("bf", 20.0, 0.5), ("ff", 36.0, 0.0),
                             ("bn", 23.0, 0.0), ("fn", 39.0, 0.5)):
        th = 2 * math.pi * (phase + off)
        lift = 1.8 * max(0.0, math.cos(th)) ** 1.5
        legs[name] = ((hip_x, by + 5.0), (hip_x + 3.4 * math.sin(th), FLOOR - 2.6 - lift))

    tail_base = (bx - brx * 0.82, by - 2.0)
    ctrl = [(0, 0), (-4.0, -1.5), (-6.5, -7.0), (-6.0, -13.0), (-3.0, -16.0),
            (0.0, -14.0), (-1.0, -11.5)]
    sway = 0.06 + 0.12 * math.sin(2 * math.pi * phase)
    draw_tail(cv, pen, [rotate((tail_base[0] + a, tail_base[1] + b), tail_base, sway)
                        for a, b in ctrl])
    for name in ("bf", "ff"):
        draw_leg(cv, pen, *legs[name], 2.55, behind=True)
    draw_ears(cv, pen, hx, hy, hrx, hry, turn=0.55)
    head = pen.ell(hx, hy, hrx, hry)
    body = pen.ell(bx, by, brx, bry)
    decals = [(pen.ell(bx + 1.0, by + 6.5, brx * 0.7, 4.5), BELLY),
              (pen.ell(bx - 6.0, by - 4.5, 4.8, 3.6, 0.2), SPOT),
              (pen.ell(bx + 5.0, by - 8.0, 3.4, 2.8, -0.2), SPOT),
              (pen.ell(bx - 14.5, by + 2.0, 3.0, 4.0), SPOT),
              (pen.ell(hx - 7.5, hy - 8.0, 3.6, 2.8, 0.5), SPOT)]
    cv.draw(union(head, body, k=4.0),
            fur([(head, hx, hy, 16.0), (body, bx, by, 17.0)], decals), OUT, cv.lw)
    for name in ("bn", "fn"):
        draw_leg(cv, pen, *legs[name], 2.7)
    draw_face(cv, pen, hx, hy + 0.8, head, turn=0.6)


def draw_sleeper(cv, breath):
    """Curled up loaf, head resting low on the right, tail wrapped in front."""
    pen = Pen()
    bry = 9.4 + 0.5 * breath
    brx = 21.5 - 0.25 * breath
    bx, by = 29.0, FLOOR - 0.15 - bry
    hx, hy = 39.5, 48.6 + 0.35 * (1 - breath)
    hrx, hry = 13.8, 10.6
    body = pen.ell(bx, by, brx, bry)
    decals = [(pen.ell(bx - 8.0, by - 5.5, 5.0, 3.4, 0.3), SPOT),
              (pen.ell(bx + 2.5, by - 8.5, 3.6, 2.5, -0.1), SPOT),
              (pen.ell(bx - 18.5, by + 1.5, 3.0, 4.0), SPOT)]
    cv.draw(body, fur([(body, bx, by, 20.0)], decals), OUT, cv.lw)
    draw_tail(cv, pen, [(bx - 17.0, by + 1.0), (bx - 20.0, by + 5.5), (bx - 16.5, by + 8.6),
                        (bx - 10.0, by + 9.1), (bx - 5.0, by + 8.4), (bx - 3.0, by + 6.4)],
              2.8, 2.2)
    draw_paw(cv, pen, hx + 9.5, FLOOR - 2.4, 4.0, 2.4)
    draw_ears(cv, pen, hx, hy, hrx, hry, droop=0.12)
    head = pen.ell(hx, hy, hrx, hry)
    decals = [(pen.ell(hx + 7.0, hy - 7.5, 3.4, 2.5, 0.4), SPOT),
              (pen.ell(hx - 13.0, hy + 0.5, 2.6, 3.5), SPOT)]
    cv.draw(head, fur([(head, hx, hy, 15.0)], decals), OUT, cv.lw)
    draw_face(cv, pen, hx, hy + 0.5, head, eyes="closed")


# ------------------------------------------------------------------ modes --
def new_frame():
    return Canvas(FRAME, limit=LIMIT)


def idle_frames():
    out = []
    for i in range(8):
        cv = new_frame()
        draw_upright(cv, breath=0.5 - 0.5 * math.cos(2 * math.pi * i / 8),
                     eyes="closed" if i == 4 else "open", tail=0.05 * math.sin(2 * math.pi * i / 8))
        out.append(cv.pixels())
    return out


def walk_frames():
    out = []
    for i in range(8):
        cv = new_frame()
        draw_walker(cv, i / 8)
        out.append(cv.pixels())
    return out


def happy_frames():
    out = []
    for i in range(8):
        cv = new_frame()
        draw_upright(cv, squash=math.cos(2 * math.pi * (i - 3) / 8), eyes="happy",
                     mouth="open", tail=0.13 + 0.2 * math.sin(2 * math.pi * i / 4))
        out.append(cv.pixels())
    return out


Z_SLOTS = [(44.0, 27.0, 4.2), (48.5, 16.0, 5.4), (52.5, 5.2, 6.4)]
Z_SHOWN = [(0,), (0, 1), (0, 1, 2), (1, 2)]


def sleep_frames():
    out = []
    for i in range(8):
        cv = new_frame()
        draw_sleeper(cv, 0.5 - 0.5 * math.cos(2 * math.pi * i / 8))
        for z in Z_SHOWN[i % 4]:
            draw_z(cv, *Z_SLOTS[z])
        out.append(cv.pixels())
    return out


def pickup_frames(idle0):
    out = [idle0]
    for k in (0.38, 0.72, 1.0):
        cv = new_frame()
        draw_upright(cv, k=k, mouth="o")
        out.append(cv.pixels())
    return out


def dragged_frames():
    out = []
    for i in range(6):
        th = 2 * math.pi * i / 6
        cv = new_frame()
        draw_upright(cv, k=1.0, mouth="o", swing=0.07 * math.sin(th),
                     kick=0.3 * math.sin(th + 0.9), tail=0.12 + 0.18 * math.sin(th + 1.8),
                     lift=0.6 - 0.6 * math.cos(2 * th))
        out.append(cv.pixels())
    return out


def all_frames():
    frames = {"idle": idle_frames()}
    frames["walk"] = walk_frames()
    frames["happy"] = happy_frames()
    frames["sleep"] = sleep_frames()
    frames["pickup"] = pickup_frames(frames["idle"][0])
    frames["dragged"] = dragged_frames()
    return frames


def icon_pixels(size):
    """Seated cat for the larger icons.  The tray sizes show just the head in
    lighter fur, with bigger eyes and a heavier outline so they stay readable."""
    if size >= 64:
        cv = Canvas(size, ss=max(2, 512 // size), view=(1.0, 8.5, 56.0), lw=LW * 1.15)
        draw_upright(cv)
        return cv.pixels()
    lw = 2.7 if size <= 16 else 2.0
    cv = Canvas(size, ss=8, view=(11.0, 9.6, 42.0), lw=lw)
    pen = Pen()
    draw_ears(cv, pen, 32.0, 32.0, 18.0, 14.3)
    head = pen.ell(32.0, 32.0, 18.0, 14.3)
    cv.draw(head, fur([(head, 32.0, 32.0, 20.0)], stops=FUR[:3]), OUT, lw)
    for side in (-1, 1):
        if size > 16:
            cv.draw(pen.ell(32.0 + side * 12.5, 38.0, 3.2, 1.9), BLUSH, clip=head)
            draw_eye(cv, pen, 32.0 + side * 7.6, 32.0, 4.4, 5.3, "open")
        else:       # solid 2x3 pixel eyes with a one-pixel glint
            ex = 32.0 + side * 7.875
            cv.draw(pen.ell(ex, 31.9, 2.9, 4.0), EYE[0])
            cv.draw(pen.ell(ex - 1.3, 29.3, 1.6, 1.6), WHITE)
    cv.draw(pen.poly([(30.4, 37.8), (33.6, 37.8), (32.0, 39.6)], 0.8), NOSE)
    return cv.pixels()


# ---------------------------------------------------------------- file io --
PNG_SIG = b"\x89PNG\r\n\x1a\n"


def png_encode(w, h, rgba):
    raw = bytearray()
    stride = w * 4
    for y in range(h):
        raw.append(0)
        raw += rgba[y * stride:(y + 1) * stride]

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    return (PNG_SIG + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def png_decode(data):
    """Returns (chunk tags, IHDR fields, RGBA bytes) for 8-bit RGBA files."""
    if data[:8] != PNG_SIG:
        raise ValueError("bad PNG signature")
    pos, tags, idat = 8, [], b""
    hdr = None
    while tags[-1:] != ["IEND"]:
        if pos + 12 > len(data):
            raise ValueError("truncated file")
        n, = struct.unpack(">I", data[pos:pos + 4])
        tag = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + n]
        crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n].rjust(4, b"\0"))
        if zlib.crc32(tag + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in %r" % tag)
        tags.append(tag.decode("latin-1"))
        if tag == b"IHDR" and n == 13:
            hdr = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + n
    if pos != len(data):
        raise ValueError("data after IEND")
    if hdr is None or hdr[2:] != (8, 6, 0, 0, 0):
        raise ValueError("not 8-bit non-interlaced RGBA: %r" % (hdr,))
    w, h = hdr[0], hdr[1]
    try:
        raw = zlib.decompress(idat)
    except zlib.error as ex:
        raise ValueError("bad image data: %s" % ex)
    stride = w * 4
    if len(raw) != h * (stride + 1):
        raise ValueError("bad image data length")
    out = bytearray(h * stride)
    prev = bytearray(stride)
    for y in range(h):
        ft = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if ft == 1:
                line[i] = (line[i] + a) & 255
            elif ft == 2:
                line[i] = (line[i] + b) & 255
            elif ft == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ft == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif ft != 0:
                raise ValueError("bad filter type %d" % ft)
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return tags, hdr, bytes(out)


def ico_encode(pngs):
    """ICO container holding PNG-compressed images: [(size, png bytes)]."""
    head = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, blobs = b"", b""
    for size, png in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        blobs += png
        offset += len(png)
    return head + entries + blobs


def icns_encode(pngs):
    """Apple icon family holding PNG images: {size: png bytes}."""
    body = b""
    for kind, size in ICNS_TYPES:
        body += kind.encode("ascii") + struct.pack(">I", 8 + len(pngs[size])) + pngs[size]
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def icns_decode(data):
    """[(type, png bytes)] of an Apple icon family; ValueError when malformed."""
    if data[:4] != b"icns" or struct.unpack(">I", data[4:8])[0] != len(data):
        raise ValueError("not an icon family")
    entries, pos = [], 8
    while pos < len(data):
        kind, n = data[pos:pos + 4].decode("ascii"), struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if n < 8 or pos + n > len(data):
            raise ValueError("bad element length")
        entries.append((kind, data[pos + 8:pos + n]))
        pos += n
    return entries


def frame_path(root, mode, i):
    return os.path.join(root, "ui", "pet_art", "tuffle", "frames", mode,
                        "tuffle_pixel_%s_%02d.png" % (mode, i))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as fh:
        fh.write(data)


def contact_sheet(frames, scale=4):
    """All frames enlarged, one row per mode, on a checkerboard."""
    cell, pad = FRAME * scale, 8
    w = 8 * (cell + pad) + pad
    h = len(MODES) * (cell + pad) + pad
    img = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            v = 150 if ((x // 16) + (y // 16)) % 2 else 118
            img[(y * w + x) * 4:(y * w + x) * 4 + 4] = bytes((v, v, v, 255))
    for row, (mode, _) in enumerate(MODES):
        for col, px in enumerate(frames[mode]):
            ox, oy = pad + col * (cell + pad), pad + row * (cell + pad)
            for y in range(FRAME):
                for x in range(FRAME):
                    r, g, b, a = px[(y * FRAME + x) * 4:(y * FRAME + x) * 4 + 4]
                    if a == 0:
                        continue
                    for sy in range(scale):
                        o = ((oy + y * scale + sy) * w + ox + x * scale) * 4
                        for sx in range(scale):
                            q = o + sx * 4
                            for m, c in enumerate((r, g, b)):
                                img[q + m] = (c * a + img[q + m] * (255 - a) + 127) // 255
    return png_encode(w, h, bytes(img))


# ------------------------------------------------------------------ check --
def check_frame(name, data, mode):
    errs = []
    tags, hdr, px = png_decode(data)
    if tags != ["IHDR", "IDAT", "IEND"]:
        errs.append("chunks %s" % tags)
    if hdr[:2] != (FRAME, FRAME):
        return ["%s: size %dx%d" % ((name,) + hdr[:2])], px, 0
    rows, colours, partial = set(), set(), 0
    for y in range(FRAME):
        for x in range(FRAME):
            p = px[(y * FRAME + x) * 4:(y * FRAME + x) * 4 + 4]
            if p[3] == 0:
                if p[:3] != b"\0\0\0":
                    errs.append("transparent pixel with colour at %d,%d" % (x, y))
                    break
                continue
            colours.add(p)
            partial += p[3] < 255
            rows.add(y)
            if not (3 <= x <= 60 and 3 <= y <= 60):
                errs.append("pixel outside the figure box at %d,%d" % (x, y))
                break
    if not rows:
        return ["%s: empty frame" % name], px, 0
    low = max(rows)
    allowed = (58, 59, 60) if mode == "dragged" else (60,)
    if low not in allowed:
        errs.append("lowest row %d" % low)
    if not 300 <= len(colours) <= 1400:
        errs.append("%d distinct colours" % len(colours))
    if partial < 50:
        errs.append("hard edges (%d partly transparent pixels)" % partial)
    return ["%s: %s" % (name, e) for e in errs], px, len(colours)


def run_check(root):
    errs, decoded, counts = [], {}, []
    for mode, n in MODES:
        for i in range(n):
            path = frame_path(root, mode, i)
            try:
                with open(path, "rb") as fh:
                    e, px, nc = check_frame(os.path.relpath(path, root), fh.read(), mode)
            except (OSError, ValueError) as ex:
                errs.append("%s: %s" % (path, ex))
                continue
            errs += e
            decoded[(mode, i)] = px
            counts.append(nc)
        extra = os.path.join(root, "ui", "pet_art", "tuffle", "frames", mode)
        if os.path.isdir(extra) and len(os.listdir(extra)) != n:
            errs.append("%s: expected exactly %d files" % (extra, n))
    if decoded.get(("pickup", 0)) != decoded.get(("idle", 0)):
        errs.append("pickup 00 differs from idle 00")
    walk = decoded.get(("walk", 0))
    if walk:   # the head is the tallest part, so the top row must lean right
        top = min(y for y in range(FRAME) for x in range(FRAME) if walk[(y * FRAME + x) * 4 + 3])
        xs = [x for x in range(FRAME) if walk[(top * FRAME + x) * 4 + 3]]
        if sum(xs) / len(xs) <= 32:
            errs.append("walk frames do not face right")
    try:
        with open(os.path.join(root, "icons", "icon.png"), "rb") as fh:
            tags, hdr, _ = png_decode(fh.read())
        if hdr[:2] != (256, 256) or tags != ["IHDR", "IDAT", "IEND"]:
            errs.append("icon.png: %r %r" % (hdr[:2], tags))
        with open(os.path.join(root, "icons", "icon.ico"), "rb") as fh:
            ico = fh.read()
        _, typ, count = struct.unpack("<HHH", ico[:6])
        if typ != 1 or count != len(ICON_SIZES):
            errs.append("icon.ico: type %d, %d entries" % (typ, count))
        for i, size in enumerate(ICON_SIZES[:count]):
            w, h, _, _, planes, bpp, n, off = struct.unpack(
                "<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
            tags, hdr, _ = png_decode(ico[off:off + n])
            if (w or 256, h or 256) != (size, size) or hdr[:2] != (size, size) or bpp != 32:
                errs.append("icon.ico entry %d: %dx%d, %d bpp" % (i, hdr[0], hdr[1], bpp))
    except (OSError, ValueError, struct.error) as ex:
        errs.append("icons: %s" % ex)
    for size in HICOLOR_SIZES:
        path = hicolor_path(os.path.join(root, "icons", "hicolor"), size)
        try:
            with open(path, "rb") as fh:
                tags, hdr, _ = png_decode(fh.read())
            if hdr[:2] != (size, size):
                errs.append("%s: %dx%d" % (path, hdr[0], hdr[1]))
        except (OSError, ValueError) as ex:
            errs.append("%s: %s" % (path, ex))
    try:
        with open(os.path.join(root, "icons", "icon.icns"), "rb") as fh:
            entries = icns_decode(fh.read())
        if [kind for kind, _ in entries] != [kind for kind, _ in ICNS_TYPES]:
            errs.append("icon.icns: elements %r" % [kind for kind, _ in entries])
        for (kind, png), (_, size) in zip(entries, ICNS_TYPES):
            _, hdr, _ = png_decode(png)
            if hdr[:2] != (size, size):
                errs.append("icon.icns %s: %dx%d" % (kind, hdr[0], hdr[1]))
    except (OSError, ValueError, struct.error) as ex:
        errs.append("icon.icns: %s" % ex)
    for e in errs:
        print("error:", e, file=sys.stderr)
    if counts:
        print("%d frames, %d..%d distinct colours each" % (len(counts), min(counts), max(counts)))
    return not errs


# ------------------------------------------------------------------- main --
def hicolor_path(folder, size):
    return os.path.join(folder, "%dx%d" % (size, size), "apps", APP_ID + ".png")


def write_hicolor(folder, icns_path=None):
    pngs = {size: png_encode(size, size, icon_pixels(size))
            for size in sorted(set(HICOLOR_SIZES) | {size for _, size in ICNS_TYPES})}
    for size in HICOLOR_SIZES:
        write(hicolor_path(folder, size), pngs[size])
    write(icns_path or os.path.join(folder, "icon.icns"), icns_encode(pngs))


def main():
    default_root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap = argparse.ArgumentParser(description="Draw Tuffle's frames and icons.")
    ap.add_argument("--out", default=default_root, help="root directory (default: repository root)")
    ap.add_argument("--sheet", help="also write an enlarged contact sheet PNG here")
    ap.add_argument("--check", action="store_true", help="validate existing output and exit")
    ap.add_argument("--hicolor", metavar="DIR", help="write only the desktop icons into DIR")
    args = ap.parse_args()
    if args.check:
        return 0 if run_check(args.out) else 1
    if args.hicolor:
        write_hicolor(args.hicolor)
        return 0

    frames = all_frames()
    for mode, n in MODES:
        for i, px in enumerate(frames[mode]):
            write(frame_path(args.out, mode, i), png_encode(FRAME, FRAME, px))
    icons = [(s, png_encode(s, s, icon_pixels(s))) for s in ICON_SIZES]
    write(os.path.join(args.out, "icons", "icon.png"), icons[-1][1])
    write(os.path.join(args.out, "icons", "icon.ico"), ico_encode(icons))
    write_hicolor(os.path.join(args.out, "icons", "hicolor"),
                  os.path.join(args.out, "icons", "icon.icns"))
    if args.sheet:
        write(args.sheet, contact_sheet(frames))
    return 0


if __name__ == "__main__":
    sys.exit(main())
