#!/usr/bin/env python3
"""Draws the match art as SVG files under assets/art/match/, the title picture under
assets/art/menu/ and the tournament rules and help pages under assets/art/tournaments/.

The board is a 15 x 15 grid of 72-unit cells (1080 x 1080), drawn for the 1080 x 1920 portrait
canvas. Colour 0 owns the bottom-left corner, 1 the top-left, 2 the top-right, 3 the bottom-right;
the match rotates the art so the local colour sits at the bottom. The cell list here must agree
with src/match/BoardView.cpp, which places the squares over this picture.
"""
import math
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "art", "match")
CELL = 72
COLOURS = [  # main, dark, light
    ("#e53935", "#9e1b1b", "#ffcdd2"),
    ("#43a047", "#1b5e20", "#c8e6c9"),
    ("#fbc02d", "#b28704", "#fff3c4"),
    ("#1e88e5", "#0d47a1", "#bbdefb"),
]
NAMES = ["red", "green", "yellow", "blue"]
# Seat panels: the name is white on red, green and blue and dark on yellow, the clock digits
# white everywhere, so the boards of red, green and blue and every clock background take
# deeper shades of their hues (at least 4.5:1 against white). Board fill, clock background.
PANEL_SHADES = [
    ("#c62828", "#9e1b1b"),
    ("#2e7d32", "#1b5e20"),
    ("#fbc02d", "#6d4c00"),
    ("#1565c0", "#0d47a1"),
]


def ring():
    """The 52 ring cells (col, row) in the direction of travel, clockwise on screen."""
    cells = [(c, 6) for c in range(0, 6)]
    cells += [(6, r) for r in range(5, -1, -1)]
    cells += [(7, 0)]
    cells += [(8, r) for r in range(0, 6)]
    cells += [(c, 6) for c in range(9, 15)]
    cells += [(14, 7)]
    cells += [(14, 8)] + [(c, 8) for c in range(13, 8, -1)]
    cells += [(8, r) for r in range(9, 15)]
    cells += [(7, 14)]
    cells += [(6, r) for r in range(14, 8, -1)]
    cells += [(c, 8) for c in range(5, -1, -1)]
    cells += [(0, 7)]
    assert len(cells) == 52
    return cells


START_RING = [40, 1, 14, 27]  # ring index of each colour's start square (board unrotated)
HOME_COLUMN = [
    [(7, r) for r in range(13, 8, -1)],
    [(c, 7) for c in range(1, 6)],
    [(7, r) for r in range(1, 6)],
    [(c, 7) for c in range(13, 8, -1)],
]


def write(path, w, h, body, extra_defs=""):
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n')
        if extra_defs:
            f.write(f"<defs>{extra_defs}</defs>\n")
        f.write(body)
        f.write("</svg>\n")


def star(cx, cy, r_out, r_in, fill, stroke="none"):
    pts = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        r = r_out if k % 2 == 0 else r_in
        pts.append(f"{cx + r * math.cos(a):.1f},{cy + r * math.sin(a):.1f}")
    return f'<polygon points="{" ".join(pts)}" fill="{fill}" stroke="{stroke}" stroke-width="3"/>\n'


def arrow(cx, cy, direction, fill):
    # direction: (dx, dy) unit step of travel
    dx, dy = direction
    px, py = -dy, dx
    tip = (cx + dx * 22, cy + dy * 22)
    left = (cx - dx * 16 + px * 18, cy - dy * 16 + py * 18)
    right = (cx - dx * 16 - px * 18, cy - dy * 16 - py * 18)
    pts = " ".join(f"{x:.1f},{y:.1f}" for x, y in (tip, left, right))
    return f'<polygon points="{pts}" fill="{fill}" opacity="0.9"/>\n'


def board():
    cells = ring()
    defs = (
        '<radialGradient id="felt" cx="50%" cy="50%" r="70%"><stop offset="0" stop-color="#fffdf7"/>'
        '<stop offset="1" stop-color="#efe6d2"/></radialGradient>'
        '<filter id="soft" x="-10%" y="-10%" width="120%" height="120%">'
        '<feDropShadow dx="0" dy="4" stdDeviation="5" flood-opacity="0.35"/></filter>'
    )
    b = ['<rect x="0" y="0" width="1080" height="1080" rx="28" fill="#3e2723"/>\n',
         '<rect x="10" y="10" width="1060" height="1060" rx="22" fill="url(#felt)"/>\n']
    yards = [(0, 9), (0, 0), (9, 0), (9, 9)]
    for c, (col, row) in enumerate(yards):
        main, dark, light = COLOURS[c]
        x, y = col * CELL, row * CELL
        b.append(f'<rect x="{x + 14}" y="{y + 14}" width="{6 * CELL - 28}" height="{6 * CELL - 28}" rx="30" '
                 f'fill="{main}" stroke="{dark}" stroke-width="6"/>\n')
        b.append(f'<rect x="{x + 70}" y="{y + 70}" width="{6 * CELL - 140}" height="{6 * CELL - 140}" rx="26" '
                 f'fill="#fffdf7"/>\n')
        for sx, sy in ((1.5, 1.5), (3.5, 1.5), (1.5, 3.5), (3.5, 3.5)):
            cx, cy = x + sx * CELL + CELL / 2 - 36, y + sy * CELL + CELL / 2 - 36
            b.append(f'<circle cx="{cx + 36:.0f}" cy="{cy + 36:.0f}" r="40" fill="{light}" stroke="{main}" stroke-width="6"/>\n')
    # Ring squares.
    start_cells = {cells[START_RING[c]]: c for c in range(4)}
    safe_cells = set()
    for c in range(4):
        safe_cells.add(cells[(START_RING[c] + 8) % 52])
    for i, (col, row) in enumerate(cells):
        x, y = col * CELL, row * CELL
        fill = "#ffffff"
        if (col, row) in start_cells:
            fill = COLOURS[start_cells[(col, row)]][0]
        b.append(f'<rect x="{x + 2}" y="{y + 2}" width="{CELL - 4}" height="{CELL - 4}" rx="8" fill="{fill}" '
                 f'stroke="#8d6e63" stroke-width="2"/>\n')
        if (col, row) in start_cells:
            c = start_cells[(col, row)]
            nxt = cells[(i + 1) % 52]
            b.append(star(x + CELL / 2, y + CELL / 2, 26, 11, "#ffffff", COLOURS[c][1]))
        elif (col, row) in safe_cells:
            b.append(star(x + CELL / 2, y + CELL / 2, 26, 11, "#ffe082", "#8d6e63"))
    # Home columns, with an arrow on the square that leads into each.
    for c in range(4):
        main, dark, light = COLOURS[c]
        for (col, row) in HOME_COLUMN[c]:
            x, y = col * CELL, row * CELL
            b.append(f'<rect x="{x + 2}" y="{y + 2}" width="{CELL - 4}" height="{CELL - 4}" rx="8" fill="{main}" '
                     f'stroke="{dark}" stroke-width="2"/>\n')
        entry = cells[(START_RING[c] + 50) % 52]
        first = HOME_COLUMN[c][0]
        d = (first[0] - entry[0], first[1] - entry[1])
        b.append(arrow(entry[0] * CELL + CELL / 2, entry[1] * CELL + CELL / 2, d, main))
    # Centre: four triangles meeting in the middle, each pointing to its colour's column.
    x0, y0, x1, y1 = 6 * CELL, 6 * CELL, 9 * CELL, 9 * CELL
    mx, my = 7.5 * CELL, 7.5 * CELL
    tris = [((x0, y1), (x1, y1)), ((x0, y0), (x0, y1)), ((x0, y0), (x1, y0)), ((x1, y0), (x1, y1))]
    for c, (p, q) in enumerate(tris):
        main, dark, _ = COLOURS[c]
        b.append(f'<polygon points="{p[0]},{p[1]} {q[0]},{q[1]} {mx},{my}" fill="{main}" stroke="{dark}" stroke-width="3"/>\n')
    b.append(f'<circle cx="{mx}" cy="{my}" r="30" fill="#fffdf7" stroke="#8d6e63" stroke-width="3"/>\n')
    b.append(star(mx, my, 22, 9, "#ffca28", "#8d6e63"))
    write("board.svg", 1080, 1080, "".join(b), defs)


def token(c):
    main, dark, light = COLOURS[c]
    defs = (f'<radialGradient id="g" cx="38%" cy="30%" r="70%"><stop offset="0" stop-color="{light}"/>'
            f'<stop offset="0.55" stop-color="{main}"/><stop offset="1" stop-color="{dark}"/></radialGradient>')
    body = (
        '<ellipse cx="50" cy="88" rx="30" ry="8" fill="#000" opacity="0.28"/>\n'
        f'<path d="M50 8 C70 8 80 24 76 40 C73 52 62 58 62 66 L72 84 L28 84 L38 66 C38 58 27 52 24 40 '
        f'C20 24 30 8 50 8 Z" fill="url(#g)" stroke="{dark}" stroke-width="4"/>\n'
        '<ellipse cx="42" cy="26" rx="9" ry="6" fill="#fff" opacity="0.55"/>\n'
        f'<circle cx="50" cy="36" r="9" fill="#fff" opacity="0.9" stroke="{dark}" stroke-width="2"/>\n'
    )
    write(f"token_{NAMES[c]}.svg", 100, 100, body, defs)


PIPS = {
    1: [(50, 50)], 2: [(28, 28), (72, 72)], 3: [(28, 28), (50, 50), (72, 72)],
    4: [(28, 28), (72, 28), (28, 72), (72, 72)], 5: [(28, 28), (72, 28), (50, 50), (28, 72), (72, 72)],
    6: [(28, 26), (72, 26), (28, 50), (72, 50), (28, 74), (72, 74)],
}


def dice(c):
    main, dark, light = COLOURS[c]
    def face(pips, rot=0, squash=1.0):
        body = f'<g transform="rotate({rot} 50 50) translate(50 50) scale(1 {squash}) translate(-50 -50)">'
        body += f'<rect x="6" y="6" width="88" height="88" rx="18" fill="#ffffff" stroke="{main}" stroke-width="6"/>'
        for (x, y) in pips:
            body += f'<circle cx="{x}" cy="{y}" r="8.5" fill="{dark}"/>'
        return body + "</g>\n"
    for v in range(1, 7):
        write(f"dice/{NAMES[c]}/{v}.svg", 100, 100, face(PIPS[v]))
    write(f"dice/{NAMES[c]}/default.svg", 100, 100,
          face([]) + f'<text x="50" y="64" font-family="DejaVu Sans" font-weight="bold" font-size="40" '
          f'text-anchor="middle" fill="{PANEL_SHADES[c][1]}">?</text>\n')
    for k in range(6):
        v = [3, 5, 2, 6, 1, 4][k]
        write(f"dice/{NAMES[c]}/roll_{k}.svg", 100, 100, face(PIPS[v], rot=15 + k * 27, squash=0.8 + 0.04 * k))


def panels(c):
    main, dark, light = COLOURS[c]
    board_fill, clock_fill = PANEL_SHADES[c]
    write(f"panel/board_{NAMES[c]}.svg", 340, 150,
          f'<rect x="4" y="4" width="332" height="142" rx="36" fill="{board_fill}" stroke="{dark}" stroke-width="6"/>\n'
          f'<rect x="14" y="14" width="312" height="50" rx="25" fill="#000" opacity="0.12"/>\n')
    write(f"panel/ring_{NAMES[c]}.svg", 130, 130,
          f'<circle cx="65" cy="65" r="58" fill="none" stroke="{dark}" stroke-width="10"/>\n')
    write(f"panel/bg_{NAMES[c]}.svg", 130, 130, f'<circle cx="65" cy="65" r="56" fill="{light}"/>\n')
    write(f"panel/timerbg_{NAMES[c]}.svg", 120, 60,
          f'<rect x="2" y="2" width="116" height="56" rx="28" fill="{clock_fill}"/>\n')


def hud():
    heart = "M50 86 C20 64 8 48 8 32 C8 18 19 8 32 8 C40 8 46 12 50 19 C54 12 60 8 68 8 C81 8 92 18 92 32 C92 48 80 64 50 86 Z"
    write("heart_on.svg", 100, 100, f'<path d="{heart}" fill="#e91e63" stroke="#880e4f" stroke-width="5"/>'
          '<ellipse cx="32" cy="30" rx="10" ry="7" fill="#fff" opacity="0.5"/>\n')
    write("heart_off.svg", 100, 100, f'<path d="{heart}" fill="#cfc6c6" stroke="#7b6f6f" stroke-width="5"/>\n')
    write("timer_ring.svg", 140, 140,
          '<circle cx="70" cy="70" r="62" fill="none" stroke="#ffeb3b" stroke-width="12"/>\n')
    write("avatar.svg", 120, 120,
          '<circle cx="60" cy="60" r="58" fill="#eceff1"/><circle cx="60" cy="46" r="22" fill="#90a4ae"/>'
          '<path d="M20 104 C26 78 94 78 100 104 Z" fill="#90a4ae"/>\n')
    medal = [("#ffd54f", "#ff8f00"), ("#e0e0e0", "#757575"), ("#ffab91", "#8d4b2b"), ("#b3e5fc", "#0277bd")]
    for r, (fill, edge) in enumerate(medal, start=1):
        write(f"badge_rank_{r}.svg", 120, 120,
              f'<path d="M36 4 L60 44 L84 4 Z" fill="{edge}"/>'
              f'<circle cx="60" cy="72" r="42" fill="{fill}" stroke="{edge}" stroke-width="7"/>'
              f'<text x="60" y="88" font-family="DejaVu Sans" font-weight="bold" font-size="44" '
              f'text-anchor="middle" fill="{edge}">{r}</text>\n')
    write("badge_left.svg", 200, 80,
          '<rect x="4" y="4" width="192" height="72" rx="20" fill="#455a64" stroke="#263238" stroke-width="5"/>'
          '<text x="100" y="53" font-family="DejaVu Sans" font-weight="bold" font-size="34" '
          'text-anchor="middle" fill="#fff">LEFT</text>\n')
    write("value_button.svg", 120, 120,
          '<circle cx="60" cy="60" r="54" fill="#fff8e1" stroke="#ff8f00" stroke-width="8"/>\n')
    write("value_button_off.svg", 120, 120,
          '<circle cx="60" cy="60" r="54" fill="#e0e0e0" stroke="#9e9e9e" stroke-width="8"/>\n')
    write("popup.svg", 440, 160,
          '<rect x="4" y="4" width="432" height="152" rx="44" fill="#3e2723" opacity="0.92"/>\n')
    write("popup_arrow.svg", 48, 28, '<polygon points="0,0 48,0 24,28" fill="#3e2723" opacity="0.92"/>\n')
    write("skip.svg", 200, 90,
          '<rect x="4" y="4" width="192" height="82" rx="41" fill="#c63d0f" stroke="#8c2a08" stroke-width="5"/>'
          '<text x="100" y="58" font-family="DejaVu Sans" font-weight="bold" font-size="36" '
          'text-anchor="middle" fill="#fff">SKIP</text>\n')
    write("back.svg", 100, 100,
          '<circle cx="50" cy="50" r="46" fill="#5d4037" stroke="#3e2723" stroke-width="4"/>'
          '<path d="M58 28 L36 50 L58 72" fill="none" stroke="#fff" stroke-width="10" stroke-linecap="round" '
          'stroke-linejoin="round"/>\n')
    write("dialog.svg", 800, 500,
          '<rect x="6" y="6" width="788" height="488" rx="50" fill="#fffdf7" stroke="#5d4037" stroke-width="10"/>\n')
    write("button_green.svg", 280, 100,
          '<rect x="4" y="4" width="272" height="92" rx="46" fill="#2e7d32" stroke="#1b5e20" stroke-width="5"/>\n')
    write("button_red.svg", 280, 100,
          '<rect x="4" y="4" width="272" height="92" rx="46" fill="#c62828" stroke="#8e1515" stroke-width="5"/>\n')
    write("trophy.svg", 300, 300,
          '<path d="M80 40 H220 V110 C220 160 185 190 150 195 C115 190 80 160 80 110 Z" fill="#ffca28" stroke="#ff8f00" stroke-width="8"/>'
          '<path d="M80 60 C40 60 40 120 86 130 M220 60 C260 60 260 120 214 130" fill="none" stroke="#ff8f00" stroke-width="10"/>'
          '<rect x="135" y="195" width="30" height="40" fill="#ff8f00"/>'
          '<rect x="95" y="235" width="110" height="30" rx="8" fill="#8d6e63"/>' + star(150, 105, 34, 14, "#fff8e1") + '\n')
    # Emoji frames: a face that winks and laughs.
    mouths = ["M36 66 Q50 74 64 66", "M34 64 Q50 80 66 64", "M32 62 Q50 88 68 62 Z", "M32 62 Q50 90 68 62 Z",
              "M34 64 Q50 80 66 64", "M36 66 Q50 74 64 66"]
    for k, mouth in enumerate(mouths):
        eye_r = "M58 42 Q64 36 70 42" if k in (2, 3) else None
        right_eye = (f'<path d="{eye_r}" fill="none" stroke="#4e342e" stroke-width="5" stroke-linecap="round"/>'
                     if eye_r else '<circle cx="64" cy="42" r="6" fill="#4e342e"/>')
        fill = "#4e342e" if mouth.endswith("Z") else "none"
        write(f"emoji/laugh_{k}.svg", 100, 100,
              '<circle cx="50" cy="50" r="44" fill="#ffd54f" stroke="#ff8f00" stroke-width="5"/>'
              '<circle cx="36" cy="42" r="6" fill="#4e342e"/>' + right_eye +
              f'<path d="{mouth}" fill="{fill}" stroke="#4e342e" stroke-width="5" stroke-linecap="round"/>\n')
    # The rest of the emoji set, two frames each (the face, then its movement): index 1 onward
    # after the laugh, in the order of the panel.
    face = '<circle cx="50" cy="50" r="44" fill="{fill}" stroke="{ring}" stroke-width="5"/>'
    ink = "#4e342e"
    dot = lambda x, y, r=6: f'<circle cx="{x}" cy="{y}" r="{r}" fill="{ink}"/>'
    line = lambda d, w=5, colour=ink: (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{w}" '
                                       'stroke-linecap="round" stroke-linejoin="round"/>')
    heart = lambda x, y, s: (f'<path d="M{x} {y + s * 0.9} C{x - s * 1.4} {y} {x - s * 0.7} {y - s * 0.9} {x} {y - s * 0.3} '
                             f'C{x + s * 0.7} {y - s * 0.9} {x + s * 1.4} {y} {x} {y + s * 0.9} Z" fill="#e53935"/>')
    yellow = face.format(fill="#ffd54f", ring="#ff8f00")
    emoji = {
        # Heart eyes, the hearts beating.
        "love": [yellow + heart(36, 42, 9) + heart(64, 42, 9) + line("M34 64 Q50 80 66 64"),
                 yellow + heart(36, 42, 11) + heart(64, 42, 11) + line("M34 64 Q50 82 66 64")],
        # Dark glasses, a glint crossing them.
        "cool": [yellow + '<path d="M22 36 H78 V44 Q74 56 62 54 Q54 52 52 44 H48 Q46 52 38 54 Q26 56 22 44 Z" fill="#212121"/>'
                 + line("M38 68 Q50 74 62 66"),
                 yellow + '<path d="M22 36 H78 V44 Q74 56 62 54 Q54 52 52 44 H48 Q46 52 38 54 Q26 56 22 44 Z" fill="#212121"/>'
                 + line("M28 42 L34 38", 3, "#fff") + line("M60 42 L66 38", 3, "#fff") + line("M38 68 Q50 74 62 66")],
        # Surprise: round eyes, the mouth opening.
        "wow": [yellow + dot(36, 40, 7) + dot(64, 40, 7) + f'<ellipse cx="50" cy="70" rx="8" ry="9" fill="{ink}"/>',
                yellow + dot(36, 38, 8) + dot(64, 38, 8) + f'<ellipse cx="50" cy="70" rx="10" ry="13" fill="{ink}"/>'],
        # Sad, a tear falling.
        "sad": [yellow + dot(36, 44) + dot(64, 44) + line("M36 72 Q50 60 64 72")
                + '<path d="M64 52 Q60 60 64 64 Q68 60 64 52 Z" fill="#42a5f5"/>',
                yellow + dot(36, 44) + dot(64, 44) + line("M36 72 Q50 60 64 72")
                + '<path d="M64 60 Q60 68 64 72 Q68 68 64 60 Z" fill="#42a5f5"/>'],
        # Angry: red, the brows down.
        "angry": [face.format(fill="#ef5350", ring="#b71c1c") + line("M26 32 L42 40") + line("M74 32 L58 40")
                  + dot(36, 46) + dot(64, 46) + line("M36 72 Q50 62 64 72"),
                  face.format(fill="#e53935", ring="#b71c1c") + line("M26 30 L42 40") + line("M74 30 L58 40")
                  + dot(36, 46) + dot(64, 46) + line("M34 72 Q50 60 66 72")],
        # A wink.
        "wink": [yellow + dot(36, 42) + line("M58 42 Q64 36 70 42") + line("M36 64 Q50 76 64 64"),
                 yellow + dot(36, 42) + line("M58 42 Q64 36 70 42") + line("M34 64 Q50 80 66 64")
                 + '<path d="M46 72 Q50 82 56 72 Z" fill="#e57373"/>'],
        # A thumb up on a green disc, lifted.
        "thumbs": [face.format(fill="#66bb6a", ring="#2e7d32")
                   + '<path d="M34 50 H44 V76 H34 Z M46 76 V50 L56 26 Q64 26 62 38 L60 48 H72 Q78 50 76 58 L72 72 Q70 76 64 76 Z" '
                     'fill="#fff8e1" stroke="#4e342e" stroke-width="3" stroke-linejoin="round"/>',
                   face.format(fill="#66bb6a", ring="#2e7d32")
                   + '<g transform="translate(0 -4)"><path d="M34 50 H44 V76 H34 Z M46 76 V50 L56 26 Q64 26 62 38 L60 48 H72 Q78 50 76 58 L72 72 Q70 76 64 76 Z" '
                     'fill="#fff8e1" stroke="#4e342e" stroke-width="3" stroke-linejoin="round"/></g>'],
    }
    for name, frames in emoji.items():
        for k, body in enumerate(frames):
            write(f"emoji/{name}_{k}.svg", 100, 100, body + "\n")
    write("background.svg", 1080, 1920,
          '<defs><linearGradient id="bg" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#4e2a84"/>'
          '<stop offset="1" stop-color="#1a1040"/></linearGradient></defs>'
          '<rect width="1080" height="1920" fill="url(#bg)"/>\n')


def title_art():
    """The title screen's picture: a small board with the four colours' tokens before it and a
    die, drawn into ../menu/title_art.svg."""
    defs = ""
    for c, (main, dark, light) in enumerate(COLOURS):
        defs += (f'<radialGradient id="t{c}" cx="38%" cy="30%" r="70%"><stop offset="0" stop-color="{light}"/>'
                 f'<stop offset="0.55" stop-color="{main}"/><stop offset="1" stop-color="{dark}"/></radialGradient>')
    body = '<ellipse cx="450" cy="420" rx="400" ry="34" fill="#000" opacity="0.25"/>\n'
    # The board, turned a quarter of a right angle: four home corners around the centre cross.
    body += '<g transform="rotate(-8 450 210)">'
    body += '<rect x="270" y="30" width="360" height="360" rx="36" fill="#fffdf7" stroke="#5d4037" stroke-width="10"/>'
    corners = [(285, 245), (285, 45), (485, 45), (485, 245)]  # bottom left, top left, top right, bottom right
    for c, (x, y) in enumerate(corners):
        main, dark, light = COLOURS[c]
        body += f'<rect x="{x}" y="{y}" width="130" height="130" rx="20" fill="{main}" stroke="{dark}" stroke-width="5"/>'
        body += f'<rect x="{x + 25}" y="{y + 25}" width="80" height="80" rx="14" fill="#fff"/>'
    centre = [("#e53935", "450,210 415,245 485,245"), ("#43a047", "450,210 415,175 415,245"),
              ("#fbc02d", "450,210 415,175 485,175"), ("#1e88e5", "450,210 485,175 485,245")]
    for fill, points in centre:
        body += f'<polygon points="{points}" fill="{fill}"/>'
    body += '</g>\n'
    # The tokens, each the match's token drawn larger.
    for c, x in enumerate([70, 220, 540, 690]):
        main, dark, light = COLOURS[c]
        body += (f'<g transform="translate({x} 250) scale(1.5)">'
                 '<ellipse cx="50" cy="88" rx="30" ry="8" fill="#000" opacity="0.28"/>'
                 f'<path d="M50 8 C70 8 80 24 76 40 C73 52 62 58 62 66 L72 84 L28 84 L38 66 C38 58 27 52 24 40 '
                 f'C20 24 30 8 50 8 Z" fill="url(#t{c})" stroke="{dark}" stroke-width="4"/>'
                 '<ellipse cx="42" cy="26" rx="9" ry="6" fill="#fff" opacity="0.55"/>'
                 f'<circle cx="50" cy="36" r="9" fill="#fff" opacity="0.9" stroke="{dark}" stroke-width="2"/></g>\n')
    # A die showing six, tipped over the board's corner.
    body += '<g transform="translate(680 40) rotate(18 60 60)">'
    body += '<rect x="6" y="6" width="108" height="108" rx="22" fill="#fff" stroke="#5d4037" stroke-width="6"/>'
    for (x, y) in PIPS[6]:
        body += f'<circle cx="{x * 1.2}" cy="{y * 1.2}" r="10" fill="#3e2723"/>'
    body += '</g>\n'
    write("../menu/title_art.svg", 900, 460, body, defs)


PAGE_W, PAGE_H = 900, 1200  # the rules and help popups show their pages at this size
PURPLE, PURPLE_DARK, PURPLE_CARD = "#5b1a7a", "#3b0a54", "#7a2f9c"  # the tournament screens' own
AMBER, AMBER_DARK = "#ffb300", "#ff8f00"
INK, CREAM, BROWN = "#3e2723", "#fffdf7", "#5d4037"
FONT = 'font-family="DejaVu Sans"'


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def wrap(text, size, width, bold=False):
    """Lines of `text` that fit `width` at the font size: DejaVu Sans runs about 0.48 of the size
    a character in these texts (0.57 bold), taken a little wide so that no line overflows."""
    per_char = size * (0.6 if bold else 0.52)
    most = max(1, int(width // per_char))
    lines, line = [], ""
    for word in text.split():
        candidate = f"{line} {word}" if line else word
        if len(candidate) <= most:
            line = candidate
            continue
        assert line, f"the word {word!r} does not fit {width} at {size}"
        lines.append(line)
        line = word
    if line:
        lines.append(line)
    return lines


def text_block(x, y, text, size, width, fill, bold=False, anchor="start", leading=1.3):
    """Wrapped text whose first baseline is at y; answers the markup and the y below the block."""
    lines = wrap(text, size, width, bold)
    weight = ' font-weight="bold"' if bold else ""
    out = ""
    for k, line in enumerate(lines):
        out += (f'<text x="{x}" y="{y + k * size * leading:.0f}" {FONT}{weight} font-size="{size}" '
                f'text-anchor="{anchor}" fill="{fill}">{esc(line)}</text>\n')
    return out, y + (len(lines) - 1) * size * leading


def pill(cx, cy, w, h, fill, edge, caption, size, ink):
    return (f'<rect x="{cx - w / 2:.0f}" y="{cy - h / 2:.0f}" width="{w}" height="{h}" rx="{h / 2:.0f}" '
            f'fill="{fill}" stroke="{edge}" stroke-width="4"/>'
            f'<text x="{cx}" y="{cy + size * 0.36:.0f}" {FONT} font-weight="bold" font-size="{size}" '
            f'text-anchor="middle" fill="{ink}">{esc(caption)}</text>\n')


def mini_token(cx, cy, c, scale=0.6):
    main, dark, light = COLOURS[c]
    return (f'<g transform="translate({cx - 50 * scale:.1f} {cy - 50 * scale:.1f}) scale({scale})">'
            f'<path d="M50 8 C70 8 80 24 76 40 C73 52 62 58 62 66 L72 84 L28 84 L38 66 C38 58 27 52 24 40 '
            f'C20 24 30 8 50 8 Z" fill="{main}" stroke="{dark}" stroke-width="5"/>'
            f'<circle cx="50" cy="36" r="9" fill="#fff" opacity="0.9"/></g>')


def crown(cx, cy, w, fill=AMBER, edge=AMBER_DARK):
    h = w * 0.7
    x0, y0 = cx - w / 2, cy - h / 2
    pts = [(0, 1), (0, 0.25), (0.28, 0.6), (0.5, 0), (0.72, 0.6), (1, 0.25), (1, 1)]
    points = " ".join(f"{x0 + px * w:.1f},{y0 + py * h:.1f}" for px, py in pts)
    return f'<polygon points="{points}" fill="{fill}" stroke="{edge}" stroke-width="4" stroke-linejoin="round"/>'


def coin(cx, cy, r):
    return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="#ffca28" stroke="{AMBER_DARK}" stroke-width="5"/>'
            f'<circle cx="{cx}" cy="{cy}" r="{r * 0.72:.0f}" fill="none" stroke="#ffe082" stroke-width="4"/>'
            f'<text x="{cx}" y="{cy + r * 0.45:.0f}" {FONT} font-weight="bold" font-size="{r * 1.2:.0f}" '
            f'text-anchor="middle" fill="#8d4b00">₹</text>')


# Each icon fills a 200 x 200 box at the origin.
def icon_clock():
    out = '<circle cx="100" cy="106" r="82" fill="#fff" stroke="#5b1a7a" stroke-width="12"/>'
    out += '<rect x="84" y="4" width="32" height="22" rx="6" fill="#5b1a7a"/>'
    for k in range(12):
        a = k * math.pi / 6
        out += (f'<line x1="{100 + 64 * math.sin(a):.1f}" y1="{106 - 64 * math.cos(a):.1f}" '
                f'x2="{100 + 72 * math.sin(a):.1f}" y2="{106 - 72 * math.cos(a):.1f}" stroke="{INK}" stroke-width="5"/>')
    out += f'<path d="M100 106 L100 52 M100 106 L140 126" stroke="{INK}" stroke-width="10" stroke-linecap="round"/>'
    out += f'<path d="M100 106 L100 40 A66 66 0 0 1 157 73 Z" fill="{AMBER}" opacity="0.55"/>'
    return out + f'<circle cx="100" cy="106" r="9" fill="{INK}"/>'


def icon_wallet():
    out = (f'<rect x="18" y="58" width="164" height="118" rx="22" fill="{PURPLE_CARD}" stroke="{PURPLE_DARK}" stroke-width="6"/>'
           f'<rect x="120" y="96" width="70" height="44" rx="14" fill="{PURPLE}" stroke="{PURPLE_DARK}" stroke-width="5"/>'
           '<circle cx="142" cy="118" r="9" fill="#ffe082"/>')
    out += coin(70, 52, 38)
    return out + f'<path d="M70 100 L70 142 M56 128 L70 144 L84 128" stroke="#fff" stroke-width="9" fill="none" stroke-linecap="round"/>'


def icon_table():
    out = (f'<rect x="40" y="40" width="120" height="120" rx="18" fill="{CREAM}" stroke="{BROWN}" stroke-width="8"/>'
           '<polygon points="100,100 60,60 140,60" fill="#fbc02d"/><polygon points="100,100 140,60 140,140" fill="#1e88e5"/>'
           '<polygon points="100,100 140,140 60,140" fill="#e53935"/><polygon points="100,100 60,140 60,60" fill="#43a047"/>')
    for c, (x, y) in enumerate([(100, 178), (22, 100), (100, 22), (178, 100)]):
        out += mini_token(x, y, c, 0.42)
    return out


def icon_podium():
    out = ""
    for rank, (x, h) in {2: (10, 80), 1: (70, 120), 3: (130, 56)}.items():
        fill, edge = [("#ffd54f", "#ff8f00"), ("#e0e0e0", "#757575"), ("#ffab91", "#8d4b2b")][rank - 1]
        out += f'<rect x="{x}" y="{190 - h}" width="60" height="{h}" rx="8" fill="{fill}" stroke="{edge}" stroke-width="5"/>'
        out += (f'<text x="{x + 30}" y="{190 - h + 44}" {FONT} font-weight="bold" font-size="38" text-anchor="middle" '
                f'fill="{edge}">{rank}</text>')
        out += mini_token(x + 30, 190 - h - 30, [0, 3, 1][rank - 1], 0.5)
    return out


def icon_points():
    out = (f'<circle cx="100" cy="100" r="86" fill="{PURPLE}" stroke="{PURPLE_DARK}" stroke-width="8"/>'
           + star(100, 88, 50, 22, AMBER, AMBER_DARK))
    return out + (f'<text x="100" y="170" {FONT} font-weight="bold" font-size="34" text-anchor="middle" '
                  f'fill="#fff">+100</text>')


def icon_ranking():
    out = ""
    for k, (w, fill) in enumerate([(170, PURPLE), (140, PURPLE_CARD), (110, PURPLE_CARD)]):
        y = 30 + k * 56
        out += f'<rect x="15" y="{y}" width="{w}" height="44" rx="12" fill="{fill}"/>'
        out += f'<text x="38" y="{y + 33}" {FONT} font-weight="bold" font-size="30" fill="#fff">{k + 1}</text>'
    return out + crown(150, 52, 56)


def icon_trophy():
    return ('<g transform="translate(100 100) scale(0.8) translate(-150 -152)">'
            '<path d="M80 40 H220 V110 C220 160 185 190 150 195 C115 190 80 160 80 110 Z" fill="#ffca28" '
            'stroke="#ff8f00" stroke-width="8"/>'
            '<path d="M80 60 C40 60 40 120 86 130 M220 60 C260 60 260 120 214 130" fill="none" stroke="#ff8f00" '
            'stroke-width="10"/><rect x="135" y="195" width="30" height="40" fill="#ff8f00"/>'
            '<rect x="95" y="235" width="110" height="30" rx="8" fill="#8d6e63"/>' + star(150, 105, 34, 14, "#fff8e1")
            + '</g>')


def icon_settle():
    out = (f'<rect x="20" y="70" width="160" height="110" rx="20" fill="#2e7d32" stroke="#1b5e20" stroke-width="6"/>'
           f'<text x="100" y="148" {FONT} font-weight="bold" font-size="48" text-anchor="middle" fill="#fff">₹</text>')
    out += coin(150, 52, 34) + coin(60, 44, 28)
    return out


def icon_refund():
    out = coin(100, 100, 46)
    out += (f'<path d="M40 60 A78 78 0 1 1 34 132" fill="none" stroke="{PURPLE}" stroke-width="14" stroke-linecap="round"/>'
            f'<polygon points="14,58 62,40 54,90" fill="{PURPLE}"/>')
    return out


def icon_tabs():
    return (pill(100, 50, 190, 64, AMBER, AMBER_DARK, "Tournaments", 24, "#222222")
            + pill(100, 124, 190, 64, PURPLE_CARD, PURPLE_DARK, "History", 26, "#fff")
            + '<rect x="30" y="166" width="140" height="14" rx="7" fill="#d1c4e9"/>')


def icon_countdown():
    return (f'<rect x="6" y="40" width="188" height="120" rx="26" fill="{PURPLE}" stroke="{PURPLE_DARK}" stroke-width="6"/>'
            f'<text x="100" y="86" {FONT} font-size="26" text-anchor="middle" fill="#e1bee7">Starts in</text>'
            f'<text x="100" y="134" {FONT} font-weight="bold" font-size="34" text-anchor="middle" fill="#fff">0h 9m</text>')


def icon_card():
    out = (f'<rect x="6" y="30" width="188" height="140" rx="22" fill="{PURPLE_CARD}" stroke="{PURPLE_DARK}" stroke-width="6"/>'
           f'<text x="24" y="76" {FONT} font-weight="bold" font-size="28" fill="#fff">Quick Cup</text>'
           f'<rect x="24" y="96" width="110" height="14" rx="7" fill="#e1bee7"/>'
           f'<rect x="24" y="124" width="80" height="14" rx="7" fill="#e1bee7"/>')
    # A finger's tap on the card.
    return out + (f'<circle cx="160" cy="150" r="30" fill="{AMBER}" opacity="0.45"/>'
                  f'<circle cx="160" cy="150" r="14" fill="{AMBER}" stroke="{AMBER_DARK}" stroke-width="4"/>')


def icon_join():
    return pill(100, 100, 190, 90, AMBER, AMBER_DARK, "Join", 40, "#222222")


def icon_prizes_board():
    return (pill(100, 56, 190, 76, AMBER, AMBER_DARK, "Prizes", 32, "#222222")
            + pill(100, 146, 190, 76, AMBER, AMBER_DARK, "Leaderboard", 24, "#222222"))


def icon_play():
    return (pill(100, 56, 190, 76, AMBER, AMBER_DARK, "Play", 36, "#222222")
            + pill(100, 146, 190, 76, AMBER, AMBER_DARK, "Winners", 30, "#222222"))


def icon_rows():
    out = ""
    for k in range(3):
        y = 20 + k * 60
        out += f'<rect x="6" y="{y}" width="188" height="50" rx="12" fill="{PURPLE}"/>'
        out += f'<text x="28" y="{y + 36}" {FONT} font-weight="bold" font-size="28" fill="#fff">{k + 1}</text>'
        out += f'<rect x="60" y="{y + 18}" width="70" height="14" rx="7" fill="#e1bee7"/>'
        out += f'<text x="180" y="{y + 36}" {FONT} font-size="24" text-anchor="end" fill="#fff">{300 - 100 * k}</text>'
    return out


def icon_crowns():
    out = ""
    for k in range(2):
        y = 40 + k * 70
        out += f'<rect x="6" y="{y}" width="188" height="58" rx="14" fill="{PURPLE}"/>'
        out += crown(46, y + 29, 46)
        out += f'<rect x="84" y="{y + 22}" width="90" height="14" rx="7" fill="#e1bee7"/>'
    return out + f'<rect x="6" y="180" width="188" height="14" rx="7" fill="#d1c4e9"/>'


def icon_my_score():
    return (f'<rect x="6" y="50" width="188" height="100" rx="22" fill="{PURPLE_DARK}" stroke="{AMBER}" stroke-width="6"/>'
            f'<text x="100" y="88" {FONT} font-size="24" text-anchor="middle" fill="#e1bee7">Your score</text>'
            f'<text x="100" y="134" {FONT} font-weight="bold" font-size="40" text-anchor="middle" fill="#fff">200</text>')


def tournament_page(name, title, steps):
    """A rules or help page: a title band and three numbered steps, each an icon beside its
    heading and its text. The top right corner stays clear of text: the popup's close button
    sits over it; and the card stops short of the bottom edge, where the popup's previous and
    next buttons reach into the picture."""
    defs = ('<linearGradient id="band" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{PURPLE_CARD}"/><stop offset="1" stop-color="{PURPLE}"/></linearGradient>')
    card_h = PAGE_H - 40
    body = (f'<rect x="6" y="6" width="{PAGE_W - 12}" height="{card_h}" rx="44" fill="{CREAM}" stroke="{BROWN}" '
            'stroke-width="10"/>\n'
            f'<path d="M6 50 A44 44 0 0 1 50 6 H{PAGE_W - 50} A44 44 0 0 1 {PAGE_W - 6} 50 V150 H6 Z" fill="url(#band)"/>\n'
            f'<rect x="6" y="146" width="{PAGE_W - 12}" height="8" fill="{AMBER}"/>\n')
    title_svg, bottom = text_block(PAGE_W / 2, 98, title, 52, 640, "#ffffff", bold=True, anchor="middle")
    assert bottom == 98, f"{name}: the title takes more than one line"
    body += title_svg
    row_h = 316
    for k, (icon, heading, text) in enumerate(steps):
        top = 176 + k * (row_h + 10)
        body += (f'<rect x="30" y="{top}" width="{PAGE_W - 60}" height="{row_h}" rx="30" '
                 f'fill="{["#f3e5f5", "#fff3e0", "#e8f5e9"][k]}" stroke="#d7ccc8" stroke-width="3"/>\n')
        body += f'<g transform="translate(50 {top + (row_h - 200) / 2:.0f})">{icon()}</g>\n'
        body += (f'<circle cx="62" cy="{top + 38}" r="28" fill="{PURPLE}" stroke="#fff" stroke-width="4"/>'
                 f'<text x="62" y="{top + 51}" {FONT} font-weight="bold" font-size="36" text-anchor="middle" '
                 f'fill="#fff">{k + 1}</text>\n')
        heading_svg, bottom = text_block(280, top + 76, heading, 46, 570, PURPLE, bold=True)
        text_svg, bottom = text_block(280, bottom + 58, text, 38, 570, INK)
        assert bottom < top + row_h - 20, f"{name}: step {k + 1} runs out of its box"
        assert top + row_h < card_h - 12, f"{name}: step {k + 1} runs out of the card"
        body += heading_svg + text_svg
    write(f"../tournaments/{name}.svg", PAGE_W, PAGE_H, body, defs)


def tournament_pages():
    """The pages of the tournament rules (how a tournament runs) and of the list's help (what
    the screens show), three each, drawn into ../tournaments/."""
    tournament_page("rules1", "Joining a tournament", [
        (icon_clock, "Register in time", "Join before the registration deadline: it closes shortly before the start."),
        (icon_wallet, "Entry fee", "The fee is paid from your deposit balance when you join."),
        (icon_table, "Your table", "At the start you are seated at a table of 2, 3 or 4 players, as the tournament shows."),
    ])
    tournament_page("rules2", "Ranks and points", [
        (icon_podium, "Finish high", "Every game at your table ranks its players from first to last."),
        (icon_points, "Score points", "The higher you finish, the more points you score."),
        (icon_ranking, "Climb the board", "Your points rank you on the tournament's leaderboard."),
    ])
    tournament_page("rules3", "Prizes and refunds", [
        (icon_trophy, "Paid places", "The top places of the leaderboard share the prize pool."),
        (icon_settle, "Settlement", "When the tournament is settled, prizes are paid into your winnings balance."),
        (icon_refund, "Cancelled?", "Too few players at the start? It is cancelled and the fee goes back to your deposit balance."),
    ])
    tournament_page("help1", "The tournament list", [
        (icon_tabs, "Two tabs", "Tournaments lists the ones you can join or play; History, the ones that are over."),
        (icon_countdown, "Countdowns", "Each card counts down to its start and to the close of registration."),
        (icon_card, "Tap a card", "It opens the tournament's details: prizes, players and rules."),
    ])
    tournament_page("help2", "Tournament details", [
        (icon_join, "Join", "Registers you and pays the entry fee, until registration closes."),
        (icon_prizes_board, "Prizes, Leaderboard", "What each paid place wins, and the ranking once games are played."),
        (icon_play, "Play, Winners", "Play takes you to your table while it runs; Winners lists who won."),
    ])
    tournament_page("help3", "The leaderboard", [
        (icon_rows, "Ranking", "Players are listed by their points, the best first."),
        (icon_crowns, "Crowns", "A crown marks each place that wins a prize."),
        (icon_my_score, "Your score", "Your own points are shown at the top of the board."),
    ])


def main():
    title_art()
    tournament_pages()
    board()
    for c in range(4):
        token(c)
        dice(c)
        panels(c)
    hud()


if __name__ == "__main__":
    main()
