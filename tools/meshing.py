"""A small mesh toolkit for the offline content tools: lofted surfaces with smooth normals,
surfaces of revolution, rounded slabs, and Wavefront OBJ output (positions and normals).

Lofts are grids of rings; every quad is wound so that it faces away from its ring's centre,
and every vertex gets the area-weighted normal of the quads around it, so a loft shades smooth
while separate pieces (caps, trim) keep their own hard edges. A loft can hand each quad to one
of several meshes (paint, glass, trim), which share the smooth normals along their seams."""
import math
import os


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def normalize(a):
    n = math.sqrt(dot(a, a))
    return (0.0, 1.0, 0.0) if n < 1e-12 else (a[0] / n, a[1] / n, a[2] / n)


class Mesh:
    """Triangles with a position and a normal per vertex, counter-clockwise seen from outside."""

    def __init__(self):
        self.positions = []
        self.normals = []
        self.triangles = []

    def vertex(self, p, n):
        self.positions.append(tuple(p))
        self.normals.append(normalize(n))
        return len(self.positions) - 1

    def triangle(self, a, b, c):
        self.triangles.append((a, b, c))

    def extend(self, other):
        base = len(self.positions)
        self.positions += other.positions
        self.normals += other.normals
        self.triangles += [(a + base, b + base, c + base) for a, b, c in other.triangles]

    def transformed(self, f, fn=None):
        """A copy with every position through `f` and every normal through `fn` (default: `f`
        minus `f` of the origin, right for rotations, translations and mirrors)."""
        o = f((0, 0, 0))
        fn = fn or (lambda n: sub(f(n), o))
        m = Mesh()
        m.positions = [tuple(f(p)) for p in self.positions]
        m.normals = [normalize(fn(n)) for n in self.normals]
        m.triangles = list(self.triangles)
        # A mirror turns the winding inside out; swap it back.
        ex, ey, ez = sub(f((1, 0, 0)), o), sub(f((0, 1, 0)), o), sub(f((0, 0, 1)), o)
        if dot(cross(ex, ey), ez) < 0:
            m.triangles = [(a, c, b) for a, b, c in m.triangles]
        return m

    def write_obj(self, path, comment):
        """Writes the mesh with positions and normals each listed once (millimetre precision)."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        positions, normals, faces = {}, {}, []

        def index(table, text):
            return table.setdefault(text, len(table) + 1)

        for tri in self.triangles:
            corners = []
            for v in tri:
                p = index(positions, "v %.3f %.3f %.3f" % self.positions[v])
                n = index(normals, "vn %.3f %.3f %.3f" % self.normals[v])
                corners.append(f"{p}//{n}")
            faces.append("f " + " ".join(corners))
        with open(path, "w") as f:
            f.write(f"# {comment}\n")
            f.write("\n".join(list(positions) + list(normals) + faces) + "\n")


def _face(mesh, pts, outward, normals=None):
    """A triangle of `pts` in `mesh`, wound to face along `outward`; vertex normals given or flat."""
    n = cross(sub(pts[1], pts[0]), sub(pts[2], pts[0]))
    if dot(n, outward) < 0:
        pts = [pts[0], pts[2], pts[1]]
        if normals:
            normals = [normals[0], normals[2], normals[1]]
    flat = normalize(n if dot(n, outward) >= 0 else scale(n, -1))
    idx = [mesh.vertex(p, normals[i] if normals else flat) for i, p in enumerate(pts)]
    mesh.triangle(*idx)


def loft(rings, pick, closed=True, centres=None):
    """A smooth surface through `rings` (lists of points of equal length, in order along the
    loft). `pick(i, j)` returns the Mesh that takes the quad between rings i, i+1 and points
    j, j+1 (None leaves a hole). With `centres`, the quads of ring i face away from
    centres[i]; without, rings run counter-clockwise in x-y and the loft runs along +z, so
    (next point - point) x (next ring - ring) faces out, which holds for concave rings too."""
    count = len(rings[0])
    segs = count if closed else count - 1
    # Area-weighted normals of the quads, oriented outwards, summed at their corners.
    acc = [[(0.0, 0.0, 0.0)] * count for _ in rings]
    quads = []
    for i in range(len(rings) - 1):
        for j in range(segs):
            if pick(i, j) is None:
                continue  # a hole takes no part in the shading of its neighbours
            k = (j + 1) % count
            a, b, c, d = rings[i][j], rings[i][k], rings[i + 1][k], rings[i + 1][j]
            n = add(cross(sub(b, a), sub(d, a)), cross(sub(d, c), sub(b, c)))
            if centres is None:
                out = n
            else:
                mid = scale(add(add(a, b), add(c, d)), 0.25)
                out = sub(mid, scale(add(centres[i], centres[i + 1]), 0.5))
            if dot(n, out) < 0:
                n = scale(n, -1)
            quads.append((i, j, k, out))
            for (ri, pj) in ((i, j), (i, k), (i + 1, k), (i + 1, j)):
                acc[ri][pj] = add(acc[ri][pj], n)
    for i, j, k, out in quads:
        m = pick(i, j)
        if m is None:
            continue
        corners = [(i, j), (i, k), (i + 1, k), (i + 1, j)]
        pts = [rings[r][p] for r, p in corners]
        ns = [normalize(acc[r][p]) for r, p in corners]
        _face(m, [pts[0], pts[1], pts[2]], out, [ns[0], ns[1], ns[2]])
        _face(m, [pts[0], pts[2], pts[3]], out, [ns[0], ns[2], ns[3]])


def cap(mesh, ring, normal):
    """A flat fan closing `ring` (a convex loop), facing `normal`."""
    c = scale(tuple(map(sum, zip(*ring))), 1.0 / len(ring))
    for j in range(len(ring)):
        a, b = ring[j], ring[(j + 1) % len(ring)]
        if dot(cross(sub(a, c), sub(b, c)), cross(sub(a, c), sub(b, c))) < 1e-14:
            continue
        _face(mesh, [c, a, b], normal, [normal] * 3)


def rounded_rect(half_w, half_h, radius, per_corner=3):
    """A closed loop (x, y) round the origin, counter-clockwise, corners rounded by `radius`."""
    r = min(radius, half_w * 0.999, half_h * 0.999)
    pts = []
    for cx, cy, a0 in ((half_w - r, half_h - r, 0), (-half_w + r, half_h - r, 90),
                       (-half_w + r, -half_h + r, 180), (half_w - r, -half_h + r, 270)):
        for k in range(per_corner + 1):
            a = math.radians(a0 + 90 * k / per_corner)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def slab(mesh, centre, half_w, half_h, depth, radius, facing=1, per_corner=2, bulge=0.0):
    """A rounded-rectangle lamp, grille or sign `depth` thick, its face towards +z (`facing` 1)
    or -z (-1) at centre z + facing * depth / 2. `bulge` pushes the middle of the face out."""
    cx, cy, cz = centre
    loop = rounded_rect(half_w, half_h, radius, per_corner)
    back = [(cx + x, cy + y, cz - facing * depth / 2) for x, y in loop]
    front = [(cx + x, cy + y, cz + facing * depth / 2) for x, y in loop]
    loft([back, front], lambda i, j: mesh, centres=[centre, centre])
    face = front
    if bulge:
        inner = [(cx + x * 0.6, cy + y * 0.6, cz + facing * (depth / 2 + bulge)) for x, y in loop]
        loft([front, inner], lambda i, j: mesh, centres=[(cx, cy, cz - facing), (cx, cy, cz - facing)])
        face = inner
    cap(mesh, face, (0, 0, facing))
    cap(mesh, back, (0, 0, -facing))


def box(mesh, lo, hi):
    """An axis-aligned box with flat faces."""
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    faces = [((1, 0, 0), [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)]),
             ((-1, 0, 0), [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)]),
             ((0, 1, 0), [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)]),
             ((0, -1, 0), [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)]),
             ((0, 0, 1), [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]),
             ((0, 0, -1), [(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0)])]
    for n, q in faces:
        _face(mesh, [q[0], q[1], q[2]], n, [n] * 3)
        _face(mesh, [q[0], q[2], q[3]], n, [n] * 3)


def revolve_x(mesh, profile, segments):
    """A surface of revolution about the x axis through `profile`, a list of (x, radius)."""
    rings = []
    for x, r in profile:
        rings.append([(x, r * math.cos(2 * math.pi * s / segments), r * math.sin(2 * math.pi * s / segments))
                      for s in range(segments)])
    # Every quad faces away from the wheel's centre: out on the tread, sideways on the walls.
    loft(rings, lambda i, j: mesh, closed=True, centres=[(0.0, 0.0, 0.0)] * len(rings))


class Curve:
    """A smooth curve y(x) through points, without overshoot (monotone cubic Hermite)."""

    def __init__(self, points):
        self.xs = [p[0] for p in points]
        self.ys = [p[1] for p in points]
        n = len(points)
        d = [(self.ys[i + 1] - self.ys[i]) / (self.xs[i + 1] - self.xs[i]) for i in range(n - 1)]
        m = [0.0] * n
        m[0], m[-1] = d[0], d[-1]
        for i in range(1, n - 1):
            m[i] = 0.0 if d[i - 1] * d[i] <= 0 else 2 / (1 / d[i - 1] + 1 / d[i])
        self.m = m

    def __call__(self, x):
        xs, ys, m = self.xs, self.ys, self.m
        if x <= xs[0]:
            return ys[0]
        if x >= xs[-1]:
            return ys[-1]
        i = max(k for k in range(len(xs) - 1) if xs[k] <= x)
        h = xs[i + 1] - xs[i]
        t = (x - xs[i]) / h
        h00, h10 = 2 * t ** 3 - 3 * t ** 2 + 1, t ** 3 - 2 * t ** 2 + t
        h01, h11 = -2 * t ** 3 + 3 * t ** 2, t ** 3 - t ** 2
        return h00 * ys[i] + h10 * h * m[i] + h01 * ys[i + 1] + h11 * h * m[i + 1]


def samples(lo, hi, step, dense=(), dense_step=None):
    """Sorted positions from lo to hi about `step` apart, `dense_step` apart inside the
    (a, b) ranges of `dense`."""
    out = [lo]
    x = lo
    while x < hi - 1e-9:
        s = step
        if dense_step:
            for a, b in dense:
                if a - step < x < b:
                    s = dense_step
        x = min(hi, x + s)
        out.append(x)
    return out
