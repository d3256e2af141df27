#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""degrade.py PICTURE OUTDIR NAME [DEGRADATION...]: copies of a picture
damaged the way the files people have are, written as real files:

    jpeg75, jpeg90   OUTDIR/NAME.jpeg75.jpg: saved as JPEG at that quality
                     (4:2:0 chroma in colour, as most encoders do)
    noise1, noise2, noise4
                     OUTDIR/NAME.noise2.png: Gaussian noise of that many
                     grey levels (the standard deviation, out of 255) added
                     to each sample and clipped; a fixed seed, so the same
                     copy every run
    tint             OUTDIR/NAME.tint.png: a slow gradient multiplied in,
                     white at the top left corner to about 80 % (a warm
                     grey in colour) at the bottom right: uneven paper or
                     a vignetted screen
    gif              OUTDIR/NAME.gif.gif: 256 colours chosen for the
                     picture, Floyd-Steinberg dithered, as a screen
                     recording's frame
    wideR            OUTDIR/NAME.wideR.png (wide1.3, say): R times as wide
                     as the terminal's 1056 pixels, each row continued to
                     the right in its last pixel's colour, so that --fit
                     shrinks the picture's text by R as it does a wide
                     screenshot's; nothing is written for a picture already
                     that wide (not among the defaults)

All of them but wideR by default. Transparency is laid over white first (none of
these files keeps it as a PNG would); a grey picture stays grey.

degrade.py --scan PAGE.ps OUT.png: a scanned page: the PostScript page
rendered by ghostscript at 200 dpi in grey, blurred (radius 1), laid on
grey paper (about 235, with a gentle gradient), noise of 3.5 grey levels,
and fitted to 1056 wide by area averaging.

Needs python3-pil and python3-numpy (and ghostscript for --scan)."""
import os
import re
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image, ImageFilter

DEGRADATIONS = ["jpeg75", "jpeg90", "noise1", "noise2", "noise4", "tint", "gif"]
EXTENSIONS = {"jpeg75": "jpg", "jpeg90": "jpg", "gif": "gif"}


def file_name(name, degradation):
    return f"{name}.{degradation}.{EXTENSIONS.get(degradation, 'png')}"


def flattened(path):
    """The picture as RGB or L, transparency laid over white."""
    image = Image.open(path)
    image.load()
    if image.mode in ("RGBA", "LA", "PA") or (image.mode == "P" and "transparency" in image.info):
        image = image.convert("RGBA")
        ground = Image.new("RGBA", image.size, (255, 255, 255, 255))
        image = Image.alpha_composite(ground, image).convert("RGB")
    elif image.mode in ("1", "I", "I;16", "F"):
        image = image.convert("L")
    elif image.mode != "L":
        image = image.convert("RGB")
    return image


def seed_of(name, degradation):
    # The same noise for a picture every run, different between pictures.
    return zlib.crc32(f"{name}/{degradation}".encode())


def with_noise(image, sigma, seed):
    samples = np.asarray(image, dtype=np.float64)
    noise = np.random.default_rng(seed).normal(0.0, sigma, samples.shape)
    return Image.fromarray(np.clip(np.rint(samples + noise), 0, 255).astype(np.uint8), image.mode)


def gradient(width, height, low):
    """1 at the top left corner down to `low` at the bottom right, slowly."""
    x = np.linspace(0.0, 1.0, width)[None, :]
    y = np.linspace(0.0, 1.0, height)[:, None]
    return 1.0 - (1.0 - low) * (0.5 * x + 0.5 * y)


def tinted(image):
    samples = np.asarray(image, dtype=np.float64)
    if image.mode == "L":
        factor = gradient(image.width, image.height, 0.80)
    else:
        factor = np.stack([gradient(image.width, image.height, low) for low in (0.84, 0.80, 0.70)], axis=2)
    return Image.fromarray(np.clip(np.rint(samples * factor), 0, 255).astype(np.uint8), image.mode)


def widened(image, ratio, fit_width=1056):
    """The picture continued to the right, each row in its last pixel's
    colour, to `ratio` times fit_width; None where it is that wide already."""
    width = round(ratio * fit_width)
    if image.width >= width:
        return None
    samples = np.asarray(image)
    extra = ((0, 0), (0, width - image.width)) + ((0, 0),) * (samples.ndim - 2)
    return Image.fromarray(np.pad(samples, extra, mode="edge"), image.mode)


def degrade(path, out, name, degradations):
    image = flattened(path)
    for degradation in degradations:
        target = os.path.join(out, file_name(name, degradation))
        if degradation in ("jpeg75", "jpeg90"):
            image.save(target, "JPEG", quality=int(degradation[4:]), subsampling="4:2:0")
        elif degradation.startswith("noise"):
            with_noise(image, float(degradation[5:]), seed_of(name, degradation)).save(target)
        elif degradation == "tint":
            tinted(image).save(target)
        elif re.fullmatch(r"wide[0-9]+(\.[0-9]+)?", degradation):
            wide = widened(image, float(degradation[4:]))
            if wide is None:
                print(f"degrade.py: {name} is {image.width} wide already, no {degradation} copy", file=sys.stderr)
            else:
                wide.save(target)
        elif degradation == "gif":
            image.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=256,
                                         dither=Image.FLOYDSTEINBERG).save(target, "GIF")
        else:
            sys.exit(f"degrade.py: no degradation called {degradation}: {' '.join(DEGRADATIONS)}")


def scan(page, target, width=1056):
    with tempfile.TemporaryDirectory() as folder:
        rendered = os.path.join(folder, "page.png")
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r200",
                        "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + rendered, page],
                       check=True)
        image = Image.open(rendered).convert("L")
        image.load()
    ink = np.asarray(image.filter(ImageFilter.GaussianBlur(1.0)), dtype=np.float64) / 255.0
    # Paper of about 235, a little lighter at the top left than at the
    # bottom right; the ink darkens it as printing on it would.
    paper = 240.0 * gradient(image.width, image.height, 225.0 / 240.0)
    samples = paper * ink
    samples += np.random.default_rng(seed_of(os.path.basename(page), "scan")).normal(0.0, 3.5, samples.shape)
    scanned = Image.fromarray(np.clip(np.rint(samples), 0, 255).astype(np.uint8), "L")
    if scanned.width > width:
        scanned = scanned.resize((width, max(1, round(scanned.height * width / scanned.width))), Image.BOX)
    scanned.save(target)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--scan":
        scan(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4:
        os.makedirs(sys.argv[2], exist_ok=True)
        degrade(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:] or DEGRADATIONS)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
