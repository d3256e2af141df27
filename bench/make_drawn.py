#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""make_drawn.py OUTDIR PHOTO: draws the pictures of the legibility
benchmark that are neither plain screens nor pages, each as
OUTDIR/NAME.png with the words drawn in OUTDIR/NAME.words (the truth OCR is
scored against), one a line:

    term-1..3    terminals: a light and two dark schemes, 10 to 12 pixel
                 DejaVu Sans Mono, prompts, listings in colour, a status line
                 (term-2 is wider than the raster, so --fit scales it)
    plot-1, 2    plots: small tick labels, a legend, grid lines, a grey
                 tolerance band, grouped bars of grey and colour
    graph-1, 2   diagrams drawn by graphviz's dot: boxes filled grey or in
                 colour with their label inside, tinted cluster grounds,
                 labelled edges (PIL draws a stand-in where dot is missing)
    web-1..3     web pages: a dark navigation bar, headings, the photograph
                 with a caption, paragraphs, links, a grey footer
    mixed-3      an image viewer's window: the photograph among a toolbar,
                 a list of files and a status line
    screen-4     one more screen of bars of words (bench/make_screens.py)

Needs python3-pil, fonts-dejavu-core and, for the diagrams, graphviz.
Deterministic: the same pictures every run."""
import os
import random
import shutil
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFont

import make_screens
from make_screens import WORDS, words_line

DEJAVU = "/usr/share/fonts/truetype/dejavu/"


def font(name, size):
    return ImageFont.truetype(DEJAVU + name, size)


def label(draw, xy, text, face, ink, words, anchor="la"):
    draw.text(xy, text, font=face, fill=ink, anchor=anchor)
    words.extend(text.split())


# Terminals: ground, plain text, prompt, directory, executable, highlight
# bar ground and text.
TERMINALS = [
    ("term-1", 1000, 11, ((255, 255, 255), (0, 0, 0), (0, 128, 0), (30, 60, 200), (170, 0, 0),
                          (200, 200, 200), (0, 0, 0))),
    ("term-2", 1280, 12, ((0, 0, 0), (204, 204, 204), (78, 154, 6), (114, 159, 207), (252, 233, 79),
                          (80, 80, 80), (255, 255, 255))),
    ("term-3", 900, 10, ((0, 43, 54), (147, 161, 161), (133, 153, 0), (38, 139, 210), (203, 75, 22),
                         (7, 54, 66), (238, 232, 213))),
]


def terminal(rng, width, size, scheme):
    ground, ink, prompt, folder, program, bar_ground, bar_ink = scheme
    mono = font("DejaVuSansMono.ttf", size)
    bold = font("DejaVuSansMono-Bold.ttf", size)
    advance = mono.getlength("m")
    line = size + 3
    rows = 560 // line
    image = Image.new("RGB", (width, rows * line + 8), ground)
    draw = ImageDraw.Draw(image)
    columns = int((width - 12) / advance)
    words = []
    y = 4
    row = 0
    while row < rows - 1:
        choice = rng.random()
        if choice < 0.25:
            # A prompt and a command.
            text = "user@host:~/src$ "
            draw.text((6, y), text, font=bold, fill=prompt)
            words_line(rng, draw, mono, 6 + mono.getlength(text), y, width - 6, ink, words, rng.randint(2, 5))
        elif choice < 0.5:
            # A listing: names in colours, in columns.
            x = 6
            cell = advance * 16
            while x + cell < width:
                word = rng.choice(WORDS)
                colour = rng.choice([ink, folder, program])
                draw.text((x, y), word, font=bold if colour != ink else mono, fill=colour)
                words.append(word)
                x += cell
        elif choice < 0.8:
            # Output: numbers and words, as a log line.
            text = "%02d:%02d:%02d " % (rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
            draw.text((6, y), text, font=mono, fill=ink)
            words_line(rng, draw, mono, 6 + mono.getlength(text), y, 6 + columns * advance, ink, words)
        else:
            # A highlighted line, as a selection or a pager's status.
            draw.rectangle([0, y - 1, width - 1, y + line - 2], fill=bar_ground)
            words_line(rng, draw, mono, 6, y, width * 0.7, bar_ink, words)
        y += line
        row += 1
    draw.text((6, y), "user@host:~/src$ ", font=bold, fill=prompt)
    return image, words


def plot_axes(draw, box, x_range, y_range, small, words, x_title, y_title, grid):
    left, top, right, bottom = box
    if grid:
        for k in range(6):
            gy = bottom - (bottom - top) * k / 5
            draw.line([left, gy, right, gy], fill=(225, 225, 225))
    draw.rectangle(box, outline=(0, 0, 0))
    for k in range(6):
        value = y_range[0] + (y_range[1] - y_range[0]) * k / 5
        gy = bottom - (bottom - top) * k / 5
        draw.line([left - 4, gy, left, gy], fill=(0, 0, 0))
        draw.text((left - 6, gy), "%g" % value, font=small, fill=(0, 0, 0), anchor="rm")
    for k in range(6):
        value = x_range[0] + (x_range[1] - x_range[0]) * k / 5
        gx = left + (right - left) * k / 5
        draw.line([gx, bottom, gx, bottom + 4], fill=(0, 0, 0))
        draw.text((gx, bottom + 6), "%g" % value, font=small, fill=(0, 0, 0), anchor="ma")
    label(draw, ((left + right) / 2, bottom + 22), x_title, small, (0, 0, 0), words, "ma")
    rotated = Image.new("L", (int(draw.textlength(y_title, font=small)) + 4, 14), 0)
    ImageDraw.Draw(rotated).text((2, 0), y_title, font=small, fill=255)
    rotated = rotated.rotate(90, expand=True)
    words.extend(y_title.split())
    return rotated, (left - 48, int((top + bottom) / 2 - rotated.height / 2))


def legend(draw, x, y, entries, face, words):
    height = 8 + 16 * len(entries)
    width = 16 + max(draw.textlength(name, font=face) for name, _, _ in entries) + 34
    draw.rectangle([x, y, x + width, y + height], fill=(255, 255, 255), outline=(160, 160, 160))
    for k, (name, colour, kind) in enumerate(entries):
        cy = y + 12 + 16 * k
        if kind == "band":
            draw.rectangle([x + 8, cy - 5, x + 34, cy + 5], fill=colour)
        elif kind == "bar":
            draw.rectangle([x + 12, cy - 5, x + 30, cy + 5], fill=colour, outline=(0, 0, 0))
        else:
            draw.line([x + 8, cy, x + 34, cy], fill=colour, width=2)
        label(draw, (x + 42, cy), name, face, (0, 0, 0), words, "lm")


def plot(rng, number):
    """Two panels of a figure, as a report or a benchmark's page has them."""
    image = Image.new("RGB", (1056, 520), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    small = font("DejaVuSans.ttf", 10)
    title = font("DejaVuSans.ttf", 13)
    words = []
    names = lambda n: [" ".join(rng.choice(WORDS) for _ in range(2)) for _ in range(n)]
    colours = [(31, 119, 180), (255, 127, 14), (44, 160, 44), (214, 39, 40)]
    for panel in range(2):
        left = 80 + panel * 510
        box = (left, 50, left + 420, 430)
        label(draw, (left + 210, 22), " ".join(rng.choice(WORDS) for _ in range(3)), title, (0, 0, 0), words, "ma")
        rotated, at = plot_axes(draw, box, (0, 50 * (panel + 1)), (0, 10 ** (number + panel - 1)), small,
                                words, " ".join(rng.choice(WORDS) for _ in range(2)),
                                " ".join(rng.choice(WORDS) for _ in range(2)), grid=panel == 0)
        image.paste((0, 0, 0), at, rotated)
        series = names(3)
        if (number + panel) % 2 == 1:
            # Lines, one of them in a grey tolerance band (grey 0.85).
            for k in range(3):
                base = rng.uniform(0.2, 0.7)
                points = []
                for step in range(41):
                    x = box[0] + (box[2] - box[0]) * step / 40
                    v = base + 0.15 * ((step * (k + 1)) % 7) / 7 - 0.05 * k
                    points.append((x, box[3] - (box[3] - box[1]) * min(0.95, max(0.05, v))))
                if k == 0:
                    band = [(x, y - 28) for x, y in points] + [(x, y + 28) for x, y in reversed(points)]
                    draw.polygon(band, fill=(217, 217, 217))
                draw.line(points, fill=colours[k], width=2)
            entries = [(series[0] + " band", (217, 217, 217), "band")] + \
                      [(series[k], colours[k], "line") for k in range(3)]
        else:
            # Grouped bars, in greys and in colour.
            fills = [(90, 90, 90), (170, 170, 170), colours[0]]
            for group in range(5):
                for k in range(3):
                    x = box[0] + 20 + group * 80 + k * 20
                    h = (box[3] - box[1]) * rng.uniform(0.15, 0.75)
                    draw.rectangle([x, box[3] - h, x + 17, box[3]], fill=fills[k], outline=(0, 0, 0))
            entries = [(series[k], fills[k], "bar") for k in range(3)]
        legend(draw, box[2] - 190, box[1] + 8, entries, small, words)
    caption = font("DejaVuSerif.ttf", 12)
    y = 470
    for _ in range(2):
        words_line(rng, draw, caption, 40, y, 1016, (40, 40, 40), words)
        y += 18
    return image, words


GRAPH_FILLS = [
    ("#d9d9d9", "black"), ("#a6a6a6", "black"), ("#6e6e6e", "white"), ("#c6dbef", "black"),
    ("#fdd49e", "black"), ("#2171b5", "white"), ("#a1d99b", "black"), ("#ffffff", "black"),
]
CLUSTER_TINTS = ["#eef3fb", "#fbf3e6", "#f0f0f0", "#eef8ec"]


def graph_source(rng, number):
    """A dot graph: clusters with tinted grounds, boxes filled and labelled,
    labelled edges; and the words of every label."""
    words = []

    def words_of(n):
        chosen = [rng.choice(WORDS) for _ in range(n)]
        words.extend(chosen)
        return " ".join(chosen)

    lines = ["digraph g {", '  graph [fontname="DejaVu Sans", fontsize=11, rankdir=%s, dpi=96];'
             % ("LR" if number == 1 else "TB"),
             '  node [shape=box, style="filled,rounded", fontname="DejaVu Sans", fontsize=11];',
             '  edge [fontname="DejaVu Sans", fontsize=9];']
    nodes = []
    for cluster in range(3 + number % 2):
        lines.append('  subgraph cluster_%d { style=filled; color="%s"; fillcolor="%s"; label="%s";'
                     % (cluster, "#b0b0b0", CLUSTER_TINTS[cluster % len(CLUSTER_TINTS)], words_of(2)))
        # Each cluster's boxes are of one fill: the same colour drawn twice
        # or three times in a diagram.
        fill, ink = GRAPH_FILLS[(cluster * 3 + number) % len(GRAPH_FILLS)]
        for k in range(rng.randint(3, 4)):
            name = "n%d_%d" % (cluster, k)
            nodes.append(name)
            lines.append('    %s [label="%s", fillcolor="%s", fontcolor="%s"];' % (name, words_of(2), fill, ink))
        lines.append("  }")
    for k in range(len(nodes) + 2):
        a, b = rng.sample(nodes, 2)
        if rng.random() < 0.5:
            lines.append('  %s -> %s [label="%s"];' % (a, b, words_of(1)))
        else:
            lines.append("  %s -> %s;" % (a, b))
    lines.append("}")
    return "\n".join(lines) + "\n", words


def graph(rng, number, out):
    source, words = graph_source(rng, number)
    if shutil.which("dot"):
        path = os.path.join(out, "graph-%d.dot" % number)
        with open(path, "w") as file:
            file.write(source)
        png = subprocess.run(["dot", "-Tpng", path], check=True, capture_output=True).stdout
        with open(os.path.join(out, "graph-%d.png" % number), "wb") as file:
            file.write(png)
        return None, words
    return boxes_without_dot(source, words)


def boxes_without_dot(source, words):
    """Where graphviz is missing: the same labels in filled boxes on tinted
    grounds, laid out in rows by PIL."""
    image = Image.new("RGB", (1000, 700), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    face = font("DejaVuSans.ttf", 11)
    y = 10
    for line in source.splitlines():
        line = line.strip()
        if line.startswith("subgraph"):
            tint = line.split('fillcolor="')[1].split('"')[0]
            title = line.split('label="')[1].split('"')[0]
            draw.rectangle([10, y, 990, y + 120], fill=tint, outline=(176, 176, 176))
            draw.text((500, y + 4), title, font=face, fill=(0, 0, 0), anchor="ma")
            x = 30
        elif line.startswith("n") and "fillcolor" in line:
            text = line.split('label="')[1].split('"')[0]
            fill = line.split('fillcolor="')[1].split('"')[0]
            ink = line.split('fontcolor="')[1].split('"')[0]
            draw.rounded_rectangle([x, y + 40, x + 200, y + 80], 6, fill=fill, outline=(0, 0, 0))
            draw.text((x + 100, y + 60), text, font=face, fill=ink, anchor="mm")
            x += 240
        elif line == "}" and y < 650:
            y += 140
    edge_words = [w for line in source.splitlines() if "->" in line and "label" in line
                  for w in line.split('label="')[1].split('"')[0].split()]
    x = 20
    for word in edge_words:
        draw.text((x, 680), word, font=face, fill=(0, 0, 0))
        x += draw.textlength(word + " ", font=face)
    return image, words


def web(rng, number, photo):
    image = Image.new("RGB", (1056, 900), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    words = []
    sans = lambda size: font("DejaVuSans.ttf", size)
    serif = lambda size: font("DejaVuSerif.ttf", size)
    bar = [(34, 34, 34), (32, 74, 135), (120, 20, 40)][number - 1]
    draw.rectangle([0, 0, 1055, 43], fill=bar)
    x = 20
    for _ in range(6):
        x = words_line(rng, draw, sans(14), x, 14, 1040, (255, 255, 255), words, 1) + 14
    link = (26, 13, 171)
    if number == 2:
        # The photograph across the width, a headline over its darkened foot.
        image.paste(photo.resize((1056, 380), Image.LANCZOS, box=(0, 200, 1600, 776)), (0, 44))
        foot = image.crop((0, 344, 1056, 424))
        image.paste(Image.blend(foot, Image.new("RGB", foot.size, (0, 0, 0)), 0.55), (0, 344))
        words_line(rng, draw, font("DejaVuSans-Bold.ttf", 26), 24, 356, 1030, (255, 255, 255), words, 5)
        words_line(rng, draw, sans(13), 24, 394, 1030, (230, 230, 230), words)
        top, left, right = 444, 24, 1030
    else:
        words_line(rng, draw, font("DejaVuSerif-Bold.ttf", 24), 24, 60, 1030, (20, 20, 20), words, 5)
        words_line(rng, draw, sans(12), 24, 96, 1030, (110, 110, 110), words, 6)
        side = 24 if number == 1 else 592
        image.paste(photo.resize((440, 330), Image.LANCZOS), (side, 124))
        draw.rectangle([side, 454, side + 439, 486], fill=(240, 240, 240))
        words_line(rng, draw, sans(11), side + 6, 463, side + 434, (80, 80, 80), words)
        text_left = 488 if number == 1 else 24
        y = 124
        for k in range(16):
            ink = link if k % 5 == 4 else (30, 30, 30)
            x_end = words_line(rng, draw, serif(13), text_left, y, text_left + 540, ink, words)
            if ink == link:
                draw.line([text_left, y + 15, x_end - 5, y + 15], fill=link)
            y += 21
        top, left, right = 500, 24, 1030
    # Paragraphs, a quoted box on a pale ground, and the footer.
    y = top
    for paragraph in range(3):
        for _ in range(4):
            words_line(rng, draw, serif(14), left, y, right, (30, 30, 30), words)
            y += 21
        y += 12
        if paragraph == 0:
            draw.rectangle([left, y, right, y + 50], fill=(255, 248, 220), outline=(230, 200, 120))
            words_line(rng, draw, sans(13), left + 12, y + 8, right - 12, (120, 80, 0), words)
            words_line(rng, draw, sans(13), left + 12, y + 28, right - 12, (120, 80, 0), words)
            y += 64
        if y > 800:
            break
    draw.rectangle([0, 850, 1055, 899], fill=(235, 235, 235))
    words_line(rng, draw, sans(11), 24, 858, 1030, (100, 100, 100), words)
    words_line(rng, draw, sans(11), 24, 876, 1030, link, words)
    return image, words


def viewer(rng, photo):
    """An image viewer's window: the photograph among text."""
    image = Image.new("RGB", (1056, 700), (246, 245, 244))
    draw = ImageDraw.Draw(image)
    words = []
    sans = font("DejaVuSans.ttf", 12)
    draw.rectangle([0, 0, 1055, 29], fill=(48, 48, 48))
    words_line(rng, draw, font("DejaVuSans-Bold.ttf", 13), 360, 7, 760, (240, 240, 240), words, 4)
    draw.rectangle([0, 30, 1055, 61], fill=(225, 225, 225))
    x = 10
    for _ in range(7):
        word = rng.choice(WORDS)
        width = draw.textlength(word, font=sans)
        draw.rounded_rectangle([x, 35, x + width + 16, 57], 4, fill=(250, 250, 250), outline=(180, 180, 180))
        draw.text((x + 8, 39), word, font=sans, fill=(20, 20, 20))
        words.append(word)
        x += width + 26
    # The list of files, one selected.
    draw.rectangle([0, 62, 239, 671], fill=(255, 255, 255))
    for k in range(26):
        y = 68 + 23 * k
        selected = k == 5
        if selected:
            draw.rectangle([0, y - 3, 239, y + 18], fill=(53, 132, 228))
        words_line(rng, draw, sans, 12, y, 230, (255, 255, 255) if selected else (30, 30, 30), words, 2)
    image.paste(photo.resize((800, 600), Image.LANCZOS), (248, 66))
    draw.rectangle([0, 672, 1055, 699], fill=(225, 225, 225))
    words_line(rng, draw, font("DejaVuSans.ttf", 11), 10, 679, 1040, (60, 60, 60), words)
    return image, words


def save(out, name, image, words):
    if image is not None:
        image.save(os.path.join(out, name + ".png"))
    with open(os.path.join(out, name + ".words"), "w") as file:
        file.write("\n".join(words) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_drawn.py OUTDIR PHOTO")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    photo = Image.open(sys.argv[2]).convert("RGB")
    for seed, (name, width, size, scheme) in enumerate(TERMINALS):
        save(out, name, *terminal(random.Random(200 + seed), width, size, scheme))
    for number in (1, 2):
        save(out, "plot-%d" % number, *plot(random.Random(300 + number), number))
        save(out, "graph-%d" % number, *graph(random.Random(400 + number), number, out))
    for number in (1, 2, 3):
        save(out, "web-%d" % number, *web(random.Random(500 + number), number, photo))
    save(out, "mixed-3", *viewer(random.Random(600), photo))
    save(out, "screen-4", *make_screens.screen(4, 1056, 600, random.Random(700), make_screens.fonts()))


if __name__ == "__main__":
    main()
