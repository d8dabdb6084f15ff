#!/usr/bin/python3
# A warm-office converter in the manner of unoserver, for the benchmarks: one
# LibreOffice already listening on a socket, each deck loaded hidden and
# either stored as PDF (what such a server does) or rendered slide by slide
# as 800 x 600 BMP images (the office's share of our own conversion: loading
# and rendering, without our documents). Prints the slides done, then ends
# the office.
#
# Usage: bench-warm-office.py PORT pdf|render OUTPUT-FOLDER DECK...
# Needs the office's Python bridge (python3-uno) and /usr/bin/python3.
import os
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def props(**values):
    out = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name, p.Value = name, value
        out.append(p)
    return tuple(out)


def connect(port):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.time() + 60
    while True:
        try:
            return resolver.resolve(f"uno:socket,host=127.0.0.1,port={port};urp;StarOffice.ComponentContext")
        except Exception:
            if time.time() > deadline:
                raise
            time.sleep(0.1)


def fitted(width, height, box_width=800, box_height=600):
    scale = min(box_width / width, box_height / height)
    return max(1, int(width * scale)), max(1, int(height * scale))


def main():
    port, mode, output, decks = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    context = connect(port)
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    slides = 0
    for deck in decks:
        url = uno.systemPathToFileUrl(os.path.abspath(deck))
        document = desktop.loadComponentFromURL(url, "_blank", 0, props(Hidden=True, ReadOnly=True))
        name = os.path.splitext(os.path.basename(deck))[0]
        pages = document.getDrawPages()
        if mode == "pdf":
            target = uno.systemPathToFileUrl(os.path.join(os.path.abspath(output), name + ".pdf"))
            document.storeToURL(target, props(FilterName="impress_pdf_Export"))
        else:
            folder = os.path.join(output, name)
            os.makedirs(folder, exist_ok=True)
            exporter = context.ServiceManager.createInstanceWithContext(
                "com.sun.star.drawing.GraphicExportFilter", context)
            for i in range(pages.getCount()):
                page = pages.getByIndex(i)
                width, height = fitted(page.Width, page.Height)
                exporter.setSourceDocument(page)
                target = uno.systemPathToFileUrl(os.path.abspath(os.path.join(folder, f"Slide{i + 1}.BMP")))
                exporter.filter(props(URL=target, MediaType="image/x-ms-bmp",
                                      FilterData=uno.Any("[]com.sun.star.beans.PropertyValue",
                                                         props(PixelWidth=width, PixelHeight=height))))
        slides += pages.getCount()
        document.close(True)
    print(slides)
    sys.stdout.flush()
    # End the office as a server would on stop: a clean end leaves no pipe
    # or lock behind, and its time counts as our offices' end does.
    try:
        desktop.terminate()
    except Exception:
        pass  # the bridge may go down before the answer arrives


if __name__ == "__main__":
    main()
