"""The scaling plot: time and peak memory against entries, as plain SVG."""

import math
from xml.sax.saxutils import escape

SERIES = [
    ("tovren", "Tovren", "#d62728"),
    ("fd", "fd", "#1f77b4"),
    ("find", "GNU find", "#7f7f7f"),
    ("floor", "floor (walk_floor)", "#2ca02c"),
]
WIDTH, HEIGHT = 1100, 445
PANEL_W, PANEL_H = 360, 300
MARGIN_LEFT, MARGIN_TOP = 80, 60
GAP = 120


def decades(low, high):
    """Powers of ten that frame [low, high], at least two of them."""
    first = math.floor(math.log10(low))
    last = math.ceil(math.log10(high))
    if last == first:
        last += 1
    return [10.0 ** e for e in range(first, last + 1)]


def number(value):
    if value >= 1_000_000:
        return f"{value / 1_000_000:g}M"
    if value >= 1_000:
        return f"{value / 1_000:g}k"
    return f"{value:g}"


class Panel:
    def __init__(self, out, left, title, y_label, x_values, y_values):
        """Draws the frame, grid and labels of one log-log panel."""
        self.out = out
        self.left = left
        self.top = MARGIN_TOP
        self.x_ticks = decades(min(x_values), max(x_values))
        self.y_ticks = decades(min(y_values), max(y_values))
        out.append(f'<text x="{left + PANEL_W / 2}" y="{self.top - 20}" text-anchor="middle" '
                   f'font-size="15" font-weight="bold">{escape(title)}</text>')
        out.append(f'<rect x="{left}" y="{self.top}" width="{PANEL_W}" height="{PANEL_H}" '
                   'fill="none" stroke="#333"/>')
        for tick in self.x_ticks:
            x = self.x(tick)
            out.append(f'<line x1="{x:.1f}" y1="{self.top}" x2="{x:.1f}" '
                       f'y2="{self.top + PANEL_H}" stroke="#ddd"/>')
            out.append(f'<text x="{x:.1f}" y="{self.top + PANEL_H + 18}" text-anchor="middle" '
                       f'font-size="12">{number(tick)}</text>')
        for tick in self.y_ticks:
            y = self.y(tick)
            out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + PANEL_W}" y2="{y:.1f}" '
                       'stroke="#ddd"/>')
            out.append(f'<text x="{left - 8}" y="{y + 4:.1f}" text-anchor="end" '
                       f'font-size="12">{tick:,g}</text>')
        out.append(f'<text x="{left + PANEL_W / 2}" y="{self.top + PANEL_H + 40}" '
                   'text-anchor="middle" font-size="13">entries (log scale)</text>')
        cy = self.top + PANEL_H / 2
        out.append(f'<text x="{left - 55}" y="{cy}" text-anchor="middle" font-size="13" '
                   f'transform="rotate(-90 {left - 55} {cy})">{escape(y_label)}</text>')

    def scale(self, value, ticks, start, length):
        low, high = math.log10(ticks[0]), math.log10(ticks[-1])
        return start + (math.log10(value) - low) / (high - low) * length

    def x(self, value):
        return self.scale(value, self.x_ticks, self.left, PANEL_W)

    def y(self, value):
        return self.top + PANEL_H - self.scale(value, self.y_ticks, 0, PANEL_H)

    def line(self, points, colour):
        path = " ".join(f"{self.x(px):.1f},{self.y(py):.1f}" for px, py in points)
        self.out.append(f'<polyline points="{path}" fill="none" stroke="{colour}" '
                        'stroke-width="2"/>')
        for px, py in points:
            self.out.append(f'<circle cx="{self.x(px):.1f}" cy="{self.y(py):.1f}" r="3.5" '
                            f'fill="{colour}"/>')


def write_scaling_svg(path, scaling):
    """`scaling`: one record per tree size with entries, time (s) and memory
    (bytes) per tool."""
    entries = [s["entries"] for s in scaling]
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
           f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif">',
           f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>']
    times = {key: [(s["entries"], s["time"][key] * 1000) for s in scaling] for key, _, _ in SERIES}
    memory = {key: [(s["entries"], s["memory"][key] / 2**20) for s in scaling]
              for key, _, _ in SERIES}
    left = Panel(out, MARGIN_LEFT, "Time (median, warm cache)", "milliseconds (log scale)",
                 entries, [v for pts in times.values() for _, v in pts])
    right = Panel(out, MARGIN_LEFT + PANEL_W + GAP, "Peak resident memory", "MiB (log scale)",
                  entries, [v for pts in memory.values() for _, v in pts])
    out.append(f'<text x="{MARGIN_LEFT}" y="{HEIGHT - 8}" font-size="12" fill="#555">'
               'Balanced trees, keyword with few matches; medians of warm runs. '
               'Memory: peak resident size reported by GNU time.</text>')
    for key, _, colour in SERIES:
        left.line(times[key], colour)
        right.line(memory[key], colour)
    legend_x = MARGIN_LEFT + 2 * PANEL_W + GAP + 14
    for i, (_, label, colour) in enumerate(SERIES):
        y = MARGIN_TOP + 14 + i * 22
        out.append(f'<line x1="{legend_x}" y1="{y}" x2="{legend_x + 22}" y2="{y}" '
                   f'stroke="{colour}" stroke-width="3"/>')
        out.append(f'<text x="{legend_x + 28}" y="{y + 4}" font-size="12">{escape(label)}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
