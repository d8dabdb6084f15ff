#!/usr/bin/python3
"""Writes the presentations the tests convert, so that the suite needs nothing
beside the repository.

Every deck is written here as flat ODF text, loaded into a private, headless
LibreOffice over UNO and stored in the format under test (.ppt, .pps, .pptx,
.ppsx, .odp, one with a password). The broken files are cut or damaged
copies of a good one. `decks.tsv` lists each file with its slide count
("fail" for files no office opens), its page size and what it is for.

Each slide carries marks a test can find in its rendered image:
  - the page background is the slide's own colour, slideColour(n), so the
    order and completeness of a deck's pages are visible from any corner pixel
    that lies outside the marks;
  - the four corners hold squares a tenth of the page high, red (top left),
    green (top right), blue (bottom left) and black (bottom right), so a
    page's orientation and placement show;
  - the middle holds the slide's number and the deck's text.

Usage: make_test_decks.py OUTPUT_FOLDER
The folder is filled afresh; the script is quick to rerun (one office start,
a few seconds) and skips work when decks.tsv is newer than the script.
"""

import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import uno  # noqa: F401  (sets up the office's Python bridge)
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

CORNER_COLOURS = {"top-left": "#FF0000", "top-right": "#00FF00", "bottom-left": "#0000FF", "bottom-right": "#000000"}
PASSWORD = "pressmark"


def slide_colour(n):
    """The background of slide n (1-based): far from the corner colours, from
    white and from each other for the first few hundred slides. Mirrored by
    the tests' slideColour()."""
    return (64 + (n * 37) % 160, 64 + (n * 91) % 160, 64 + (n * 53) % 160)


def hex_colour(rgb):
    return "#%02X%02X%02X" % rgb


# --- pictures ---------------------------------------------------------------

def png_bytes(width, height, rgb):
    """A solid-colour 8-bit RGB PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def jpeg_bytes(width, height, rgb):
    """A solid-colour JPEG, by ImageMagick (a dependency of the tests anyway)."""
    return subprocess.run(["convert", "-size", "%dx%d" % (width, height), "xc:" + hex_colour(rgb),
                           "-quality", "95", "jpg:-"], check=True, capture_output=True).stdout


PICTURE_COLOUR = (255, 0, 255)  # magenta: no slide background comes near it


# --- flat ODF ----------------------------------------------------------------

NAMESPACES = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "presentation": "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
}


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


class Deck:
    """One presentation: its page size in centimetres and its slides."""

    def __init__(self, width_cm, height_cm, master_shadow=False):
        self.width, self.height = width_cm, height_cm
        # A band on the master page with a translucent shadow, drawn on every
        # slide, and another in a group on each slide; a slide with a picture
        # has it as its background too.
        self.master_shadow = master_shadow
        self.slides = []  # (lines, picture or None, right_to_left, title or None)

    def add(self, lines, picture=None, right_to_left=False, title=None):
        """A line is its text, or (text, address) for a hyperlink."""
        self.slides.append((lines, picture, right_to_left, title))
        return self

    def flat_odf(self):
        w, h = self.width, self.height
        mark = h / 10
        styles = ['<style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" '
                  'fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" '
                  'fo:page-width="%.3fcm" fo:page-height="%.3fcm" style:print-orientation="%s"/></style:page-layout>'
                  % (w, h, "landscape" if w >= h else "portrait"),
                  '<style:style style:name="text" style:family="graphic"><style:graphic-properties draw:stroke="none" '
                  'draw:fill="none" draw:textarea-vertical-align="middle"/></style:style>',
                  '<style:style style:name="ltr" style:family="paragraph"><style:paragraph-properties '
                  'fo:text-align="center" style:writing-mode="lr-tb"/><style:text-properties fo:font-size="28pt" '
                  'style:font-size-asian="28pt" style:font-size-complex="28pt" fo:color="#FFFFFF"/></style:style>',
                  '<style:style style:name="rtl" style:family="paragraph"><style:paragraph-properties '
                  'fo:text-align="center" style:writing-mode="rl-tb"/><style:text-properties fo:font-size="28pt" '
                  'style:font-size-complex="28pt" fo:color="#FFFFFF"/></style:style>',
                  '<style:style style:name="title" style:family="presentation"><style:graphic-properties '
                  'draw:stroke="none" draw:fill="none" draw:textarea-vertical-align="middle"/></style:style>',
                  '<style:style style:name="picture" style:family="graphic"><style:graphic-properties '
                  'draw:stroke="none" draw:fill="none"/></style:style>']
        for corner, colour in CORNER_COLOURS.items():
            styles.append('<style:style style:name="%s" style:family="graphic"><style:graphic-properties '
                          'draw:stroke="none" draw:fill="solid" draw:fill-color="%s"/></style:style>' % (corner, colour))
        master = ""
        if self.master_shadow:
            styles.append('<style:style style:name="shadowed" style:family="graphic"><style:graphic-properties '
                          'draw:stroke="none" draw:fill="solid" draw:fill-color="#3060C0" draw:shadow="visible" '
                          'draw:shadow-offset-x="0.4cm" draw:shadow-offset-y="0.4cm" draw:shadow-color="#000000" '
                          'draw:shadow-opacity="50%"/></style:style>')
            master = ('<draw:rect draw:style-name="shadowed" svg:x="%.3fcm" svg:y="%.3fcm" svg:width="%.3fcm" '
                      'svg:height="%.3fcm"/>' % (w * 0.2, h * 0.88, w * 0.6, h * 0.05))
        pages = []
        fill_images = []
        for n, (lines, picture, rtl, title) in enumerate(self.slides, start=1):
            fill = 'draw:fill="solid" draw:fill-color="%s"' % hex_colour(slide_colour(n))
            if self.master_shadow and picture:
                fill_images.append('<draw:fill-image draw:name="backdrop%d"><office:binary-data>%s'
                                   '</office:binary-data></draw:fill-image>' % (n, base64.b64encode(picture).decode()))
                fill = 'draw:fill="bitmap" draw:fill-image-name="backdrop%d" style:repeat="stretch"' % n
            styles.append('<style:style style:name="bg%d" style:family="drawing-page"><style:drawing-page-properties '
                          '%s draw:background-size="full" '
                          'presentation:background-visible="true" presentation:background-objects-visible="true"/>'
                          '</style:style>' % (n, fill))
            shapes = []
            for corner, (x, y) in {"top-left": (0, 0), "top-right": (w - mark, 0), "bottom-left": (0, h - mark),
                                   "bottom-right": (w - mark, h - mark)}.items():
                shapes.append('<draw:rect draw:style-name="%s" svg:x="%.3fcm" svg:y="%.3fcm" svg:width="%.3fcm" '
                              'svg:height="%.3fcm"/>' % (corner, x, y, mark, mark))
            def paragraph(line):
                if isinstance(line, tuple):
                    line = '<text:a xlink:type="simple" xlink:href="%s">%s</text:a>' % (escape(line[1]),
                                                                                       escape(line[0]))
                else:
                    line = escape(line)
                return '<text:p text:style-name="%s">%s</text:p>' % ("rtl" if rtl else "ltr", line)
            paragraphs = "".join(paragraph(line) for line in ["Slide %d" % n] + lines)
            if title:
                # The slide's title placeholder, above the text: only a frame
                # of a presentation style is one.
                shapes.append('<draw:frame presentation:class="title" presentation:style-name="title" svg:x="%.3fcm" '
                              'svg:y="%.3fcm" svg:width="%.3fcm" svg:height="%.3fcm"><draw:text-box>'
                              '<text:p text:style-name="ltr">%s</text:p></draw:text-box></draw:frame>'
                              % (mark * 1.5, h * 0.02, w - 3 * mark, h * 0.12, escape(title)))
            shapes.append('<draw:frame draw:style-name="text" svg:x="%.3fcm" svg:y="%.3fcm" svg:width="%.3fcm" '
                          'svg:height="%.3fcm"><draw:text-box>%s</draw:text-box></draw:frame>'
                          % (mark * 1.5, h * 0.15, w - 3 * mark, h * 0.3, paragraphs))
            if self.master_shadow:
                shapes.append('<draw:g><draw:rect draw:style-name="shadowed" svg:x="%.3fcm" svg:y="%.3fcm" '
                              'svg:width="%.3fcm" svg:height="%.3fcm"/></draw:g>' % (w * 0.2, h * 0.5, w * 0.6, h * 0.05))
            if picture:
                # The picture fills the lower middle of the page.
                shapes.append('<draw:frame draw:style-name="picture" svg:x="%.3fcm" svg:y="%.3fcm" svg:width="%.3fcm" '
                              'svg:height="%.3fcm"><draw:image><office:binary-data>%s</office:binary-data>'
                              '</draw:image></draw:frame>'
                              % (w * 0.3, h * 0.55, w * 0.4, h * 0.3, base64.b64encode(picture).decode()))
            pages.append('<draw:page draw:name="Slide %d" draw:style-name="bg%d" draw:master-page-name="Default">%s'
                         '</draw:page>' % (n, n, "".join(shapes)))
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:version="1.3" '
                'office:mimetype="application/vnd.oasis.opendocument.presentation">'
                # Without an office:styles element the office ignores the page layout.
                '<office:styles>%s</office:styles><office:automatic-styles>%s</office:automatic-styles>'
                '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1">%s'
                '</style:master-page></office:master-styles><office:body><office:presentation>%s</office:presentation></office:body>'
                '</office:document>\n'
                % (" ".join('xmlns:%s="%s"' % kv for kv in NAMESPACES.items()), "".join(fill_images), "".join(styles),
                   master,
                   "".join(pages)))


def text_deck(width, height, count, words="Pressmark test deck"):
    deck = Deck(width, height)
    for _ in range(count):
        deck.add([words])
    return deck


FOUR_THREE = (25.4, 19.05)   # 10 x 7.5 in, the common 4:3 page
SIXTEEN_NINE = (28.0, 15.75)
A4_LANDSCAPE = (29.7, 21.0)
ODD_PORTRAIT = (19.0, 27.0)  # taller than wide: the box is filled in height

FILTERS = {".ppt": "MS PowerPoint 97", ".pps": "MS PowerPoint 97 AutoPlay",
           ".pptx": "Impress MS PowerPoint 2007 XML", ".ppsx": "Impress MS PowerPoint 2007 XML AutoPlay",
           ".odp": "impress8"}


def good_decks():
    """(file name, deck, what it is for, password or None)."""
    png = png_bytes(64, 48, PICTURE_COLOUR)
    jpeg = jpeg_bytes(64, 48, PICTURE_COLOUR)
    pictures = Deck(*FOUR_THREE).add(["A PNG picture"], png).add(["A JPEG picture"], jpeg)
    hebrew = Deck(*FOUR_THREE).add(["שלום עולם", "מצגת לבדיקה"], right_to_left=True).add(
        ["עברית ו-English באותה שורה"], right_to_left=True)
    cjk = Deck(*FOUR_THREE).add(["日本語のテキスト", "中文文本", "한국어 텍스트"])
    # Known words in several scripts, for the text layer's word tests.
    scripts = (Deck(*FOUR_THREE).add(["Café crème à la française", "Ærøskøbing naïve façade"], title="Latin accents")
               .add(["שלום עולם", "מצגת לבדיקה"], right_to_left=True, title="Hebrew")
               .add(["مرحبا بالعالم"], right_to_left=True, title="Arabic")
               .add(["中文文本测试"], title="Chinese")
               .add(["日本語のテキスト"], title="Japanese"))
    # A web link, a mail link, a jump to slide 3, and two links that must
    # not survive into a document.
    links = (Deck(*FOUR_THREE).add([("Example site", "https://example.org/pressmark"),
                                    ("Write to us", "mailto:team@example.org"),
                                    ("Go to the summary", "#Slide 3")], title="Links")
             .add([("Run script", "javascript:alert(1)"), ("Local file", "file:///etc/hostname")])
             .add(["The end"], title="Summary"))
    # Pictures of 64 megapixels: an office held to a small address space
    # cannot load them.
    large = png_bytes(8000, 8000, PICTURE_COLOUR)
    large_pictures = Deck(*FOUR_THREE).add(["A large picture"], large).add(["Another large picture"], large)
    return [
        ("text.ppt", text_deck(*FOUR_THREE, 2), "plain text, 4:3", None),
        ("text.pps", text_deck(*FOUR_THREE, 3), "plain text, slide show file, 4:3", None),
        ("pictures.pptx", pictures, "a PNG and a JPEG picture (magenta), 4:3", None),
        ("wide.ppsx", text_deck(*SIXTEEN_NINE, 2), "16:9", None),
        ("a4.odp", text_deck(*A4_LANDSCAPE, 2), "A4 landscape", None),
        ("portrait.ppt", text_deck(*ODD_PORTRAIT, 2), "odd size, taller than wide", None),
        ("hebrew.ppt", hebrew, "right-to-left Hebrew text", None),
        ("cjk.pptx", cjk, "Japanese, Chinese and Korean text", None),
        ("scripts.odp", scripts, "titled slides in Latin with accents, Hebrew, Arabic, Chinese, Japanese", None),
        ("scripts.pptx", scripts, "the same as a .pptx", None),
        ("links.odp", links, "web, mail and slide links, a javascript: and a file: link", None),
        ("long.odp", text_deck(*FOUR_THREE, 150), "150 slides", None),
        ("master-shadow.odp",
         Deck(*FOUR_THREE, master_shadow=True).add(["A shadow on the master"]).add(["Again"], png),
         "shapes with a translucent shadow on the master and on the slides; a PNG picture on slide 2", None),
        ("long.ppt", text_deck(*FOUR_THREE, 150), "150 slides", None),
        ("protected.odp", text_deck(*FOUR_THREE, 2), "protected by the password '%s'" % PASSWORD, PASSWORD),
        ("large-pictures.odp", large_pictures, "two slides with a picture of 8000 x 8000 pixels", None),
    ]


# --- the office -------------------------------------------------------------

def props(**values):
    out = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name, p.Value = name, value
        out.append(p)
    return tuple(out)


class Office:
    """A private headless LibreOffice reached over a named UNO pipe; ended and
    its profile removed on leaving, whatever happened. Its temporary folder,
    where it puts its pipes, is inside ours, so nothing of it stays behind."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="pressmark-decks-")
        pipe = "pressmark_decks_%d" % os.getpid()
        os.mkdir(os.path.join(self.folder, "tmp"))
        # Both ends look for the pipe in $TMPDIR.
        self.saved_tmpdir = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = os.path.join(self.folder, "tmp")
        self.process = subprocess.Popen(
            ["soffice", "-env:UserInstallation=file://" + self.folder + "/profile", "--headless", "--invisible",
             "--norestore", "--nologo", "--nodefault", "--accept=pipe,name=%s;urp;" % pipe],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.desktop = self._connect(pipe)
        except BaseException:
            self.desktop = None
            self.__exit__()
            raise
        return self

    def _connect(self, pipe):
        context = uno.getComponentContext()
        resolver = context.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", context)
        deadline = time.time() + 60
        while True:
            try:
                remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except NoConnectException:
                if time.time() > deadline or self.process.poll() is not None:
                    raise RuntimeError("LibreOffice did not start (soffice on the PATH?)")
                time.sleep(0.1)
        return remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)

    def __exit__(self, *exc):
        try:
            if self.desktop is not None:
                self.desktop.terminate()
            else:
                self.process.kill()
        except Exception:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if self.saved_tmpdir is None:
            os.environ.pop("TMPDIR", None)
        else:
            os.environ["TMPDIR"] = self.saved_tmpdir
        shutil.rmtree(self.folder, ignore_errors=True)

    def convert(self, source, target, password=None):
        document = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                                     props(Hidden=True))
        try:
            extra = {"Password": password} if password else {}
            document.storeToURL(uno.systemPathToFileUrl(target),
                                props(FilterName=FILTERS[os.path.splitext(target)[1]], **extra))
        finally:
            document.close(True)


# --- broken files -----------------------------------------------------------

def write_broken(folder, rows):
    good = open(os.path.join(folder, "text.ppt"), "rb").read()
    with open(os.path.join(folder, "truncated.ppt"), "wb") as f:
        f.write(good[:len(good) // 3])
    damaged = bytearray(good)
    # Keep the container's signature, scramble its header and every sector
    # table after it, so that the file says it is a deck and is not one.
    for i in range(8, len(damaged)):
        damaged[i] = (i * 131 + 7) & 0xFF
    with open(os.path.join(folder, "corrupted.ppt"), "wb") as f:
        f.write(damaged)
    with open(os.path.join(folder, "not-a-deck.ppt"), "w") as f:
        f.write("This is a text file that only has a presentation's name.\n")
    rows += [("truncated.ppt", "fail", "", "the first third of text.ppt"),
             ("corrupted.ppt", "fail", "", "text.ppt with everything after its signature scrambled"),
             ("not-a-deck.ppt", "fail", "", "a text file with a presentation's extension")]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_decks.py OUTPUT_FOLDER")
    out = os.path.abspath(sys.argv[1])
    manifest = os.path.join(out, "decks.tsv")
    if os.path.exists(manifest) and os.path.getmtime(manifest) >= os.path.getmtime(__file__):
        return
    # Written beside and renamed: a reader never sees half a set of decks.
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    work = tempfile.mkdtemp(prefix=".decks-", dir=os.path.dirname(out))
    try:
        started = time.time()
        rows = []
        with Office() as office:
            for name, deck, note, password in good_decks():
                source = os.path.join(office.folder, os.path.splitext(name)[0] + ".fodp")
                with open(source, "w", encoding="utf-8") as f:
                    f.write(deck.flat_odf())
                office.convert(source, os.path.join(work, name), password)
                rows.append((name, str(len(deck.slides)), "%gx%g cm" % (deck.width, deck.height), note))
        write_broken(work, rows)
        with open(os.path.join(work, "decks.tsv"), "w", encoding="utf-8") as f:
            f.write("file\tslides\tpage\tnotes\n")
            for row in rows:
                f.write("\t".join(row) + "\n")
        shutil.rmtree(out, ignore_errors=True)
        os.chmod(work, 0o755)
        os.rename(work, out)
        print("make_test_decks: %d files in %s in %.1f s" % (len(rows), out, time.time() - started))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
