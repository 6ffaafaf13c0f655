#!/usr/bin/env python3
"""The corpus of generic generators' streams (tests/tools/corpus), checked on our picture.

    corpus_check.py TARN_DECODE CORPUS_DIR [NAME...]

For each receipt of corpus.json (all, or the ones named): tarn-decode finds no fault and
no unknown byte it should know; its picture (--png) holds every code of the receipt, and
every code zbarimg reads from the generator's own picture, as zbarimg reads them back;
and tesseract reads every word of the receipt in it (in any of three page segmentations,
in the receipt's languages). One line of figures per receipt; exit status 1 on a miss.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import zlib


def run(argv, **kw):
    # One thread for tesseract: the tests run side by side.
    env = dict(os.environ, OMP_THREAD_LIMIT='1')
    return subprocess.run(argv, capture_output=True, env=env, **kw)


def normalised(text):
    # Letters and digits alone, in one case and one Unicode form: OCR splits words at an
    # underline and reads a case wrong now and then; accents must be right.
    text = unicodedata.normalize('NFC', text).casefold()
    return re.sub(r'[\W_]+', '', text)


def palette_pixels(path):
    """The rows of an 8-bit palette PNG (as tarn-decode writes them) and its palette."""
    data = open(path, 'rb').read()
    at, idat, palette, width, height = 8, b'', [], 0, 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], 'big')
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height = int.from_bytes(body[:4], 'big'), int.from_bytes(body[4:8], 'big')
        elif kind == b'PLTE':
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw, rows, previous = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a = row[x - 1] if x else 0
            b, c = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(row)
        previous = row
    return rows, palette


def grey_copy(rows, palette, target, scale, inverted, tall=None):
    """Rows of the picture in grey as a PGM, each dot scale x scale (scale x tall), black
    and white swapped when `inverted` (white text on a black ground reads as black on
    white)."""
    tall = scale if tall is None else tall
    grey = bytes(sum(palette[i]) // 3 if i < len(palette) else 255 for i in range(256))
    if inverted:
        grey = bytes(255 - g for g in grey)
    with open(target, 'wb') as out:
        out.write(b'P5 %d %d 255\n' % (len(rows[0]) * scale, len(rows) * tall))
        for row in rows:
            line = bytes(g for g in row.translate(grey) for _ in range(scale))
            out.write(line * tall)


def reverse_print_bands(rows):
    """The bands of reverse print (GS B) in the picture, as (top, bottom, left, right): a
    cell of reverse print is black above and below its glyph, so rows whose longest black
    run (of 48 dots or more) spans the same columns, less than a line apart, 12 rows high
    at least."""
    def longest_run(row):
        best, start = (0, 0), None
        for x, ink in enumerate(bytes(row) + b'\0'):
            if ink == 1 and start is None:
                start = x
            elif ink != 1 and start is not None:
                if x - start > best[1] - best[0]:
                    best = (start, x)
                start = None
        return best
    bands = []
    for y, row in enumerate(rows):
        left, right = longest_run(row)
        if right - left < 48:
            continue
        for band in reversed(bands):
            if y - band[1] <= 24 and abs(band[2] - left) <= 2 and abs(band[3] - right) <= 2:
                band[1] = y
                break
        else:
            bands.append([y, y, left, right])
    return [(a, b + 1, left, right) for a, b, left, right in bands if b - a >= 12]


def check(tool, corpus_dir, receipt, work):
    name = receipt['name']
    stream = os.path.join(corpus_dir, name + '.bin')
    misses = []
    options = ['--kanji'] if receipt.get('kanji') else []
    listing = run([tool, '--json'] + options + [stream], text=True)
    decoded = json.loads(listing.stdout)
    summary = decoded['summary']
    if listing.returncode != 0 or summary['faults'] != 0:
        misses.append(f"{summary['faults']} faults")
    unknown = [r for r in decoded['records'] if r['type'] == 'unknown']
    expected_unknown = receipt.get('unknown', [])
    listed = sorted({r['detail'] for r in unknown})
    if listed != sorted(set(expected_unknown)):
        misses.append(f"unknown bytes {listed}, expected {sorted(set(expected_unknown))}")

    png = os.path.join(work, name + '.png')
    argv = [tool, '--quiet', '--png', png] + options
    if 'paper' in receipt:
        argv += ['--width', str(receipt['paper'])]
    drawn = run(argv + [stream], text=True)
    if drawn.returncode != 0:
        return name, [f"no picture: {drawn.stderr.strip()}"], ''

    read = set(run(['zbarimg', '-q', '--nodbus', png], text=True).stdout.splitlines())
    wanted = set(receipt['codes']) | set(receipt.get('generator_codes', []))
    codes_missed = sorted(wanted - read)
    if codes_missed:
        misses.append(f"codes not read: {codes_missed} (read: {sorted(read)})")

    # The picture as it is, in three page segmentations; twice its size (some words read
    # better so); twice as wide and twice as tall (so double height and double width
    # text has the shape tesseract knows); and the reverse print of GS B (white on black)
    # in copies of twice the size with black and white swapped.
    text = ''
    rows, palette = palette_pixels(png)
    images = [(png, '3', '203'), (png, '6', '203'), (png, '11', '203')]
    for scale, tall in ((2, 2), (2, 1), (1, 2)):
        copy = os.path.join(work, f'{name}-{scale}x{tall}.pgm')
        grey_copy(rows, palette, copy, scale, False, tall)
        images.append((copy, '6', str(203 * tall)))
    for i, (top, bottom, left, right) in enumerate(reverse_print_bands(rows)):
        band = os.path.join(work, f'{name}-reverse-{i}.pgm')
        grey_copy([row[left:right] for row in rows[top:bottom]], palette, band, 2, True)
        images.append((band, '7', '406'))
    for image, psm, dpi in images:
        ocr = run(['tesseract', image, 'stdout', '-l', receipt.get('languages', 'eng'), '--psm', psm,
                   '--dpi', dpi], text=True)
        text += ocr.stdout + '\n'
    seen = normalised(text)
    words = receipt['words'] + receipt.get('chinese', [])
    words_missed = [w for w in words if normalised(w) not in seen]
    if words_missed:
        misses.append(f"words not read: {words_missed}")
    generator = len(receipt.get('generator_codes', []))
    figures = (f"{len(wanted) - len(codes_missed)} of {len(wanted)} codes read"
               + (f" ({generator} read from the generator's own picture)" if generator else '')
               + f", {len(words) - len(words_missed)} of {len(words)} words read, "
               f"{summary['text_bytes']} text bytes, {summary['unknown_bytes']} unknown")
    return name, misses, figures


def main():
    tool, corpus_dir, *names = sys.argv[1:]
    corpus = json.load(open(os.path.join(corpus_dir, 'corpus.json'), encoding='utf-8'))
    receipts = [r for r in corpus['receipts'] if not names or r['name'] in names]
    if names and len(receipts) != len(names):
        print('corpus_check: no such receipt among', names, file=sys.stderr)
        return 2
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for receipt in receipts:
            name, misses, figures = check(tool, corpus_dir, receipt, work)
            print(f"{name} ({receipt['generator']}): {figures}")
            for m in misses:
                print(f"  MISSED {m}")
            failed += bool(misses)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
