#!/usr/bin/env python3
"""Draws the program's 55 canvas cursors as 32 x 32 SVG files into
resources/cursors and writes their resource list.

Every cursor has its hot spot at the centre (16, 16): the drawings put the
point where the tool acts there (a small cross-hair, the tip of a dropper, the
middle of a double arrow). Shapes are drawn in black over a white halo so that
they stay visible on any picture.

Run from the repository root after changing a drawing; the SVG files are kept
in the repository.
"""
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "resources", "cursors")

HALO = 'stroke="#ffffff" stroke-width="3.2" fill="none" stroke-linecap="round" stroke-linejoin="round"'
INK = 'stroke="#000000" stroke-width="1.2" fill="none" stroke-linecap="round" stroke-linejoin="round"'


def outlined(d):
    """A path drawn in black with a white halo."""
    return f'<path {HALO} d="{d}"/><path {INK} d="{d}"/>'


def crosshair():
    return outlined("M16 10v4M16 18v4M10 16h4M18 16h4")


def badge(fill, sign):
    """A round colour swatch at the upper right with a plus or a minus."""
    sign_path = "M23 8h6" if sign == "-" else "M23 8h6M26 5v6"
    return (f'<circle cx="26" cy="8" r="5.5" fill="#ffffff"/>'
            f'<circle cx="26" cy="8" r="4.5" fill="{fill}" stroke="#000000" stroke-width="1"/>'
            + outlined(sign_path))


def contrast_badge(sign):
    sign_path = "M23 8h6" if sign == "-" else "M23 8h6M26 5v6"
    return ('<circle cx="26" cy="8" r="5.5" fill="#ffffff"/>'
            '<path d="M26 3.5a4.5 4.5 0 0 1 0 9z" fill="#000000"/>'
            '<circle cx="26" cy="8" r="4.5" fill="none" stroke="#000000" stroke-width="1"/>'
            + outlined(sign_path))


def dashed(d):
    return (f'<path d="{d}" fill="none" stroke="#ffffff" stroke-width="2.4"/>'
            f'<path d="{d}" fill="none" stroke="#000000" stroke-width="1" stroke-dasharray="2,2"/>')


def arrow_pair(x1, y1, x2, y2):
    """A double arrow through the centre from (x1, y1) to (x2, y2)."""
    import math
    dx, dy = x2 - x1, y2 - y1
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n
    px, py = -uy, ux
    h = 4.0

    def head(x, y, sx, sy):
        return (f"M{x + (sx * h + px * h):.1f} {y + (sy * h + py * h):.1f}L{x} {y}"
                f"L{x + (sx * h - px * h):.1f} {y + (sy * h - py * h):.1f}")

    return outlined(f"M{x1} {y1}L{x2} {y2}" + head(x1, y1, ux, uy) + head(x2, y2, -ux, -uy))


def four_way():
    return outlined("M16 6v20M6 16h20M13 9l3-3 3 3M13 23l3 3 3-3M9 13l-3 3 3 3M23 13l3 3-3 3")


def letter_t(x, y, s=1.0):
    return outlined(f"M{x} {y}h{7 * s}M{x + 3.5 * s} {y}v{8 * s}")


def ratio_mark():
    return '<rect x="22" y="22" width="8" height="8" fill="#ffffff" stroke="#000000" stroke-width="1"/>' + \
        outlined("M24 28l4-4")


# Glyphs that stand beside the cross-hair, in the upper right quarter.
GLYPHS = {
    "brush": outlined("M20 12l8-8M18 14c-1 0-2 1-1.5 2.5 1.5 0 2.5-1 2.5-2z"),
    "magnifier": '<circle cx="24" cy="8" r="5" fill="none" stroke="#ffffff" stroke-width="3.2"/>'
                 '<circle cx="24" cy="8" r="5" fill="none" stroke="#000000" stroke-width="1.2"/>'
                 + outlined("M20.5 11.5l-3 3"),
    "eraser": outlined("M19 11l6-6 5 5-6 6zM19 11l5 5"),
    "bucket": outlined("M20 6l6 6-5 5-6-6zM20 6l2-3M27 13c1 2 2 3 1 4"),
    "sparkle": outlined("M25 2v10M20 7h10M21.5 3.5l7 7M28.5 3.5l-7 7"),
    "spiral": outlined("M25 8a1 1 0 0 1 2 0a3 3 0 0 1-5 2a4 4 0 0 1 3-7a5 5 0 0 1 5 6"),
    "stamp": outlined("M22 3h6v5h-6zM25 8v3M19 11h12v3H19z"),
    "wand": outlined("M18 14l8-8M27 2v3M27 8v3M24 5h-1M31 5h-1"),
    "text": letter_t(21, 4, 1.2),
    "pencil": outlined("M18 14l2-5 8-8 3 3-8 8zM20 9l3 3"),
    "drop": outlined("M25 2c-3 5-5 7-5 9a5 5 0 0 0 10 0c0-2-2-4-5-9z"),
    "triangle": outlined("M25 2l6 11H19z"),
    "checker": '<rect x="20" y="2" width="10" height="10" fill="#ffffff" stroke="#000000" stroke-width="1"/>'
               '<path d="M20 2h5v5h-5zM25 7h5v5h-5z" fill="#000000"/>',
    "sun": '<circle cx="25" cy="8" r="3" fill="#ffee66" stroke="#000000" stroke-width="1"/>'
           + outlined("M25 1v2M25 13v2M18 8h2M30 8h2M20 3l1.5 1.5M30 3l-1.5 1.5M20 13l1.5-1.5M30 13l-1.5-1.5"),
    "flame": outlined("M25 2c4 4 5 7 3 10a4 4 0 0 1-6 0c-1-2 0-4 1-5 0 2 1 3 2 3-1-3 0-5 0-8z"),
    "swap": '<rect x="19" y="2" width="5" height="5" fill="#d04040" stroke="#000000" stroke-width="1"/>'
            '<rect x="26" y="8" width="5" height="5" fill="#4060d0" stroke="#000000" stroke-width="1"/>'
            + outlined("M24 5h4v2M26 10h-4v-2"),
    "replace": outlined("M20 6l5 5-4 4-5-5zM25 3h5v5M30 3l-4 4"),
    "clock": '<circle cx="25" cy="8" r="5.5" fill="#ffffff" stroke="#000000" stroke-width="1.2"/>'
             + outlined("M25 4.5V8l2.5 1.5"),
    "dropper": outlined("M16 16l2-2 7-7 2 2-7 7zM24 6l2-2a1.5 1.5 0 0 1 2 2l-2 2"),
}

MASKED = dashed("M20 2h10v10h-10z")


def point_cursor(glyph, extra=""):
    return crosshair() + GLYPHS[glyph] + extra


def retouch(fill, sign):
    return crosshair() + badge(fill, sign)


CURSORS = [
    (5, "MYPENNA", point_cursor("brush")),
    (6, "MYZOOM", point_cursor("magnifier")),
    (7, "MYGOMMA", point_cursor("eraser")),
    (8, "MYRIEMPI", point_cursor("bucket")),
    (9, "MYMAGIC", point_cursor("sparkle")),
    (10, "MYCOLOR", GLYPHS["dropper"]),
    (11, "MYDEFORM", point_cursor("spiral")),
    (12, "MYCLONE", point_cursor("stamp")),
    (13, "MYWAND", point_cursor("wand")),
    (14, "MYTESTO", outlined("M12 9h8M12 23h8M16 9v14") + outlined("M14 16h4")),
    (15, "MYMUOVI", four_way()),
    (16, "MYMATITA", point_cursor("pencil")),
    (17, "MYBLUEMENO", retouch("#3050e0", "-")),
    (18, "MYBLUEPIU", retouch("#3050e0", "+")),
    (19, "MYGREENMENO", retouch("#30b040", "-")),
    (20, "MYGREENPIU", retouch("#30b040", "+")),
    (21, "MYREDMENO", retouch("#e03030", "-")),
    (22, "MYREDPIU", retouch("#e03030", "+")),
    (23, "MYLUCEMENO", retouch("#fff6b0", "-")),
    (24, "MYLUCEPIU", retouch("#fff6b0", "+")),
    (25, "MYBLUR", point_cursor("drop")),
    (26, "MYSHARP", point_cursor("triangle")),
    (27, "MYSATURAMENO", retouch("#e08020", "-")),
    (28, "MYSATURAPIU", retouch("#e08020", "+")),
    (29, "MYCONTRASTMENO", crosshair() + contrast_badge("-")),
    (30, "MYCONTRASTPIU", crosshair() + contrast_badge("+")),
    (31, "MYTEXTURE", point_cursor("checker")),
    (32, "MYGETCOLORMASK", GLYPHS["dropper"] + MASKED),
    (33, "MYAIRBRUSHMASK", crosshair() + MASKED + outlined("M22 10l6-6")),
    (34, "MYILLUMINA", point_cursor("sun")),
    (35, "MYBRUCIA", point_cursor("flame")),
    (36, "MYYELLOWPIU", retouch("#f0e020", "+")),
    (37, "MYYELLOWMENO", retouch("#f0e020", "-")),
    (38, "MYCYANPIU", retouch("#20d0e0", "+")),
    (39, "MYCYANMENO", retouch("#20d0e0", "-")),
    (40, "MYMAGENTAPIU", retouch("#e020c0", "+")),
    (41, "MYMAGENTAMENO", retouch("#e020c0", "-")),
    (42, "MYREPLACECOLOR", point_cursor("swap")),
    (43, "MYREPLACE", point_cursor("replace")),
    (44, "MYHISTORY", point_cursor("clock")),
    (45, "MYCROSS", outlined("M16 4v24M4 16h24") +
     '<circle cx="16" cy="16" r="6" fill="none" stroke="#ffffff" stroke-width="3"/>'
     '<circle cx="16" cy="16" r="6" fill="none" stroke="#000000" stroke-width="1.2"/>'),
    (46, "MYMATITAMASK", crosshair() + MASKED + outlined("M22 10l6-6")),
    (47, "MYRECTMASK", crosshair() + dashed("M19 3h12v8h-12z")),
    (48, "MYCIRCLEMASK", crosshair() + dashed("M25 2a5 5 0 1 0 0.01 0z")),
    (49, "MYPOLYGONMASK", crosshair() + dashed("M22 2h7l2 6-5 5-6-4z")),
    (50, "HORZRESIZE", arrow_pair(5, 16, 27, 16) + outlined("M16 12v8")),
    (51, "VERTRESIZE", arrow_pair(16, 5, 16, 27) + outlined("M12 16h8")),
    (52, "MYMUOVITESTO", four_way() + letter_t(21, 21)),
    (53, "MYCROP", crosshair() + outlined("M21 2v9h9M18 5h9v9")),
    (54, "MYMOVECROP", dashed("M3 3h26v26h-26z") + four_way()),
    (55, "MYDIAGONALRESIZE1", arrow_pair(7, 25, 25, 7)),
    (56, "MYDIAGONALRESIZE2", arrow_pair(7, 7, 25, 25)),
    (57, "MYLAYERRESIZE", arrow_pair(7, 7, 25, 25) +
     '<rect x="19" y="2" width="10" height="8" fill="none" stroke="#000000" stroke-width="1" '
     'stroke-dasharray="2,1"/>'),
    (58, "MYDIAGONALRESIZE1K", arrow_pair(7, 25, 25, 7) + ratio_mark()),
    (59, "MYDIAGONALRESIZE2K", arrow_pair(7, 7, 25, 25) + ratio_mark()),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for slot, name, body in CURSORS:
        with open(os.path.join(OUT, name + ".svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">\n')
            f.write(body + "\n</svg>\n")
    with open(os.path.join(OUT, "cursors.qrc"), "w") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/cursors">\n')
        for slot, name, body in sorted(CURSORS, key=lambda c: c[1]):
            f.write(f"  <file>{name}.svg</file>\n")
        f.write("</qresource>\n</RCC>\n")
    assert [c[0] for c in CURSORS] == list(range(5, 60))


if __name__ == "__main__":
    main()
