#!/usr/bin/python3
"""Checks every page of a PDF against the slide image it was made from, with
code that shares nothing with the writer: poppler's pdfimages decodes each
page's image, ImageMagick reads the slide BMP, and the similarity is computed
here with numpy (SSIM over 8 x 8 blocks of Y, Cb and Cr, as the rule states
it) and with scikit-image's structural_similarity (its 7 x 7 sliding window)
as a second opinion.

Usage: check-page-similarity.py DOCUMENT.pdf SLIDE [SLIDE ...]
Prints one line per page; exits 1 when a page is not within the rule
(block SSIM >= 0.985 on luma, >= 0.95 on each chroma channel) or cannot be
compared.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from skimage.metrics import structural_similarity

MIN_LUMA, MIN_CHROMA = 0.985, 0.95
C1, C2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < (3 if data[:2] == b"P4" else 4):
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    magic, width, height = fields[0], int(fields[1]), int(fields[2])
    if magic == b"P6":
        return np.frombuffer(data, np.uint8, width * height * 3, at).reshape(height, width, 3)
    if magic == b"P5":
        grey = np.frombuffer(data, np.uint8, width * height, at).reshape(height, width)
        return np.repeat(grey[:, :, None], 3, axis=2)
    if magic == b"P4":
        row = (width + 7) // 8
        bits = np.unpackbits(np.frombuffer(data, np.uint8, row * height, at).reshape(height, row), axis=1)
        white = (1 - bits[:, :width]) * 255  # a set bit is black
        return np.repeat(white.astype(np.uint8)[:, :, None], 3, axis=2)
    raise ValueError(f"{path}: not a PPM, PGM or PBM file")


def ycbcr(rgb):
    r, g, b = (rgb[:, :, i].astype(np.float64) for i in range(3))
    return (0.299 * r + 0.587 * g + 0.114 * b,
            128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
            128 + 0.5 * r - 0.418688 * g - 0.081312 * b)


def block_ssim(a, b, size=8):
    """Mean SSIM over size x size blocks (the edge blocks may be smaller)."""
    rows, columns = np.arange(0, a.shape[0], size), np.arange(0, a.shape[1], size)

    def block_sums(x):
        return np.add.reduceat(np.add.reduceat(x, rows, axis=0), columns, axis=1)

    n = block_sums(np.ones_like(a))
    ma, mb = block_sums(a) / n, block_sums(b) / n
    va, vb = block_sums(a * a) / n - ma * ma, block_sums(b * b) / n - mb * mb
    cov = block_sums(a * b) / n - ma * mb
    ssim = ((2 * ma * mb + C1) * (2 * cov + C2)) / ((ma * ma + mb * mb + C1) * (va + vb + C2))
    return float(ssim.mean())


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    document, slides = sys.argv[1], sys.argv[2:]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["pdfimages", document, os.path.join(work, "page")], check=True)
        pages = sorted(p for p in os.listdir(work) if p.startswith("page-"))
        if len(pages) != len(slides):
            print(f"{document}: {len(pages)} page images for {len(slides)} slides")
            return 1
        for number, (page, slide) in enumerate(zip(pages, slides), 1):
            got = read_pnm(os.path.join(work, page))
            ppm = os.path.join(work, "slide.ppm")
            subprocess.run(["convert", slide, "-type", "TrueColor", "ppm:" + ppm], check=True)
            want = read_pnm(ppm)
            if got.shape != want.shape:
                print(f"page {number}: {got.shape} against the slide's {want.shape}")
                failures += 1
                continue
            planes = list(zip(ycbcr(want), ycbcr(got)))
            blocks = [block_ssim(a, b) for a, b in planes]
            sliding = [structural_similarity(a, b, win_size=7, data_range=255) for a, b in planes]
            exact = bool(np.array_equal(got, want))
            ok = blocks[0] >= MIN_LUMA and min(blocks[1:]) >= MIN_CHROMA
            failures += 0 if ok else 1
            print(f"page {number}: {'exact' if exact else 'lossy'} 8x8 blocks Y {blocks[0]:.4f} "
                  f"Cb {blocks[1]:.4f} Cr {blocks[2]:.4f}; skimage 7x7 Y {sliding[0]:.4f} "
                  f"Cb {sliding[1]:.4f} Cr {sliding[2]:.4f}{'' if ok else '  OUTSIDE THE RULE'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
