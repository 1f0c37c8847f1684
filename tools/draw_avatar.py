#!/usr/bin/env python3
"""Draws the advisor's avatar, ui/img/kavo.png (128 x 128 RGBA).

Standard library only. Every shape is a signed distance function; a pixel's
coverage is taken from the distance at its centre, which gives one pixel of
anti-aliasing on every edge. Shapes are painted back to front with "over".

    python3 tools/draw_avatar.py [output.png]
"""

import math
import os
import struct
import sys
import zlib

SIZE = 128
C = SIZE / 2


# --- distance functions (negative inside) -----------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    def d(x, y):
        px, py = (x - cx) / rx, (y - cy) / ry
        k0 = math.hypot(px, py)
        k1 = math.hypot(px / rx, py / ry)
        if k1 == 0:
            return -min(rx, ry)
        return k0 * (k0 - 1.0) / k1
    return d


def capsule(ax, ay, bx, by, r):
    def d(x, y):
        vx, vy = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = max(0.0, min(1.0, (wx * vx + wy * vy) / (vx * vx + vy * vy)))
        return math.hypot(wx - t * vx, wy - t * vy) - r
    return d


def arc(cx, cy, radius, a0, a1, width):
    """Stroke along a circle from angle a0 to a1 (degrees, y down), round ends."""
    r0, r1 = math.radians(a0), math.radians(a1)
    ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (r0, r1)]

    def d(x, y):
        a = math.atan2(y - cy, x - cx)
        if a < r0:
            a += 2 * math.pi
        if r0 <= a <= r1:
            return abs(math.hypot(x - cx, y - cy) - radius) - width / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2
    return d


def polygon(*pts):
    """Convex polygon, points in clockwise order (y down)."""
    edges = []
    for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
        length = math.hypot(bx - ax, by - ay)
        edges.append((ax, ay, (by - ay) / length, -(bx - ax) / length))
    return lambda x, y: max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)


def halfplane_above(y0):
    return lambda x, y: y - y0


def intersect(*fs):
    return lambda x, y: max(f(x, y) for f in fs)


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def subtract(f, g):
    return lambda x, y: max(f(x, y), -g(x, y))


# --- painting -----------------------------------------------------------------

def hex_rgb(h):
    h = h.lstrip('#')
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def fill(self, shape, colour, alpha=1.0, clip=None):
        r, g, b = hex_rgb(colour)
        for j in range(self.size):
            y = j + 0.5
            for i in range(self.size):
                x = i + 0.5
                cov = min(1.0, max(0.0, 0.5 - shape(x, y)))
                if cov <= 0.0:
                    continue
                if clip is not None:
                    cov *= min(1.0, max(0.0, 0.5 - clip(x, y)))
                    if cov <= 0.0:
                        continue
                a = cov * alpha
                p = self.px[j * self.size + i]
                out_a = a + p[3] * (1.0 - a)
                for k, c in enumerate((r, g, b)):
                    p[k] = (c * a + p[k] * p[3] * (1.0 - a)) / out_a
                p[3] = out_a

    def png(self):
        rows = bytearray()
        for j in range(self.size):
            rows.append(0)  # filter: none
            for i in range(self.size):
                p = self.px[j * self.size + i]
                if p[3] <= 0.0:
                    rows.extend(b'\0\0\0\0')
                else:
                    rows.extend(int(round(v * 255)) for v in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

        ihdr = struct.pack('>IIBBBBB', self.size, self.size, 8, 6, 0, 0, 0)
        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr)
                + chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b''))


# --- the figure ---------------------------------------------------------------

BG = '#2f6db3'
BG_RING = '#3f82cc'
SUIT = '#24303d'
SHIRT = '#f4f6f9'
TIE = '#e8b33e'
SKIN = '#f3c9a0'
SKIN_SHADE = '#e2b084'
HAIR = '#3a2a22'
INK = '#2b2220'
MOUTH = '#8a3f33'
CHEEK = '#ef8f7f'
GLASSES = '#1d2a36'


def draw(cv):
    badge = circle(C, C, 63)
    cv.fill(badge, BG)
    cv.fill(subtract(badge, circle(C, C, 57)), BG_RING)

    # shoulders, open collar and tie, kept inside the badge
    cv.fill(ellipse(C, 138, 52, 40), SUIT, clip=badge)
    cv.fill(polygon((C - 15, 97), (C + 15, 97), (C, 124)), SHIRT, clip=badge)
    cv.fill(capsule(C, 84, C, 99, 8.5), SKIN_SHADE)
    cv.fill(polygon((C - 9, 98), (C, 104), (C - 6, 110), (C - 13, 100)), '#dfe4ea')
    cv.fill(polygon((C + 9, 98), (C + 13, 100), (C + 6, 110), (C, 104)), '#dfe4ea')
    cv.fill(polygon((C - 3.2, 104.5), (C + 3.2, 104.5), (C + 2, 108.5), (C - 2, 108.5)), TIE)
    cv.fill(polygon((C - 2, 108), (C + 2, 108), (C + 4, 123), (C, 127), (C - 4, 123)), TIE, clip=badge)

    # hair behind the head, ears, head
    cv.fill(ellipse(C, 50, 31, 30), HAIR)
    cv.fill(circle(C - 29, 62, 6), SKIN_SHADE)
    cv.fill(circle(C + 29, 62, 6), SKIN_SHADE)
    cv.fill(ellipse(C, 60, 28, 31), SKIN)

    # hair over the forehead, the hairline sweeping up to the right
    cv.fill(subtract(intersect(ellipse(C, 50, 31, 30), halfplane_above(55)),
                     circle(C + 6, 62, 26)), HAIR)

    # brows, eyes with a catch-light, glasses
    cv.fill(capsule(C - 16, 50, C - 7, 49, 1.6), HAIR)
    cv.fill(capsule(C + 7, 49, C + 16, 50, 1.6), HAIR)
    for ex in (C - 11.5, C + 11.5):
        cv.fill(circle(ex, 59, 3.6), INK)
        cv.fill(circle(ex + 1.2, 57.8, 1.2), '#ffffff')
        cv.fill(subtract(circle(ex, 59, 9.2), circle(ex, 59, 7.4)), GLASSES)
    cv.fill(capsule(C - 3, 58, C + 3, 58, 0.9), GLASSES)

    # cheeks and smile
    cv.fill(ellipse(C - 17, 70, 4.5, 2.8), CHEEK, alpha=0.45)
    cv.fill(ellipse(C + 17, 70, 4.5, 2.8), CHEEK, alpha=0.45)
    cv.fill(arc(C, 67, 9, 25, 155, 2.8), MOUTH)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'ui', 'img', 'kavo.png')
    cv = Canvas(SIZE)
    draw(cv)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, 'wb') as f:
        f.write(cv.png())


if __name__ == '__main__':
    main()
