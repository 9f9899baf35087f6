#!/usr/bin/python3
"""Writes the PNG and JPEG test fixtures in this folder with Pillow and ImageMagick, so that the
tests read files made by other programs.  Not run by the build or CI (the files are committed);
run it again only to change the fixtures.  The pictures are the formulas in
tests/ForeignFixtures.h: keep both in step."""
import os
import struct
import subprocess

from PIL import Image, PngImagePlugin

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 7, 5
ALPHA_BY_ROW = [255, 0, 90, 200, 255]


def rgb(x, y):
    return (x * 40, y * 60, 255 - x * 30 - y * 10)


def gray(x, y):
    return x * 36 + y * 3


def gray16(x, y):
    return x * 9000 + y * 1234 + 77


def rgb16(x, y):
    return (x * 9000 + 5, y * 16000 + 128, 65535 - x * 7000 - y * 3000)


def alpha16(x, y):
    return [65535, 0, 23130, 51400, 65535][y]


def path(name):
    return os.path.join(HERE, name)


def image(mode, pixel):
    im = Image.new(mode, (W, H))
    im.putdata([pixel(x, y) for y in range(H) for x in range(W)])
    return im


def ihdr(name):
    with open(path(name), "rb") as f:
        data = f.read(33)
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return depth, colour, interlace


def pam(name, depth_max, tupltype, pixels, channels):
    with open(name, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
                % (W, H, channels, depth_max, tupltype.encode()))
        for y in range(H):
            for x in range(W):
                for v in pixels(x, y):
                    f.write(struct.pack(">H", v) if depth_max > 255 else bytes([v]))


def magick(args, name, expect):
    subprocess.run(["/usr/bin/convert"] + args + [path(name)], check=True)
    assert ihdr(name) == expect, (name, ihdr(name), expect)


def main():
    # Pillow: 8-bit gray, gray+alpha, RGB, RGBA, 1-bit, palettes of 1, 2, 4 and 8 bits with
    # transparency, 16-bit gray, gAMA and iCCP chunks that must be ignored.
    image("L", gray).save(path("pil_gray8.png"))
    image("LA", lambda x, y: (gray(x, y), ALPHA_BY_ROW[y])).save(path("pil_gray_alpha8.png"))
    image("RGB", rgb).save(path("pil_rgb8.png"))
    image("RGBA", lambda x, y: rgb(x, y) + (ALPHA_BY_ROW[y],)).save(path("pil_rgba8.png"))
    image("1", lambda x, y: 255 if (x + y) % 2 else 0).save(path("pil_gray1.png"))
    for bits, colours in ((1, 2), (2, 4), (4, 16), (8, 256)):
        im = image("P", lambda x, y: (x + W * y) % colours)
        im.putpalette([v for i in range(colours) for v in ((i * 53) % 256, (i * 101) % 256, (255 - i * 7) % 256)])
        trns = bytes([(i * 91) % 256 for i in range(colours)])
        im.save(path("pil_palette%d.png" % bits), bits=bits, transparency=trns)
    image("I;16", gray16).save(path("pil_gray16.png"))
    info = PngImagePlugin.PngInfo()
    info.add(b"gAMA", struct.pack(">I", 100000))  # gamma 1.0: would brighten if applied
    image("RGB", rgb).save(path("pil_rgb8_gamma_icc.png"), pnginfo=info, icc_profile=b"\0" * 200)
    assert ihdr("pil_gray16.png") == (16, 0, 0)
    assert ihdr("pil_palette2.png") == (2, 3, 0)

    # ImageMagick: 16-bit RGBA and gray+alpha, 2- and 4-bit gray, Adam7 interlacing.
    pam("/tmp/rgba16.pam", 65535, "RGB_ALPHA", lambda x, y: rgb16(x, y) + (alpha16(x, y),), 4)
    magick(["/tmp/rgba16.pam", "-define", "png:color-type=6", "-depth", "16"], "im_rgba16.png", (16, 6, 0))
    magick(["/tmp/rgba16.pam", "-define", "png:color-type=6", "-depth", "16", "-interlace", "PNG"],
           "im_rgba16_interlaced.png", (16, 6, 1))
    pam("/tmp/ga16.pam", 65535, "GRAYSCALE_ALPHA", lambda x, y: (gray16(x, y), alpha16(x, y)), 2)
    magick(["/tmp/ga16.pam", "-define", "png:color-type=4", "-depth", "16"], "im_gray_alpha16.png", (16, 4, 0))
    pam("/tmp/g4.pam", 255, "GRAYSCALE", lambda x, y: ((x + y) % 16 * 17,), 1)
    magick(["/tmp/g4.pam", "-define", "png:color-type=0", "-define", "png:bit-depth=4"], "im_gray4.png", (4, 0, 0))
    pam("/tmp/g2.pam", 255, "GRAYSCALE", lambda x, y: ((x + 2 * y) % 4 * 85,), 1)
    magick(["/tmp/g2.pam", "-define", "png:color-type=0", "-define", "png:bit-depth=2", "-interlace", "PNG"],
           "im_gray2_interlaced.png", (2, 0, 1))
    pam("/tmp/rgba8.pam", 255, "RGB_ALPHA", lambda x, y: rgb(x, y) + (ALPHA_BY_ROW[y],), 4)
    magick(["/tmp/rgba8.pam", "-define", "png:color-type=6", "-interlace", "PNG"], "im_rgba8_interlaced.png", (8, 6, 1))

    # JPEG: four flat 16 x 16 quarters, so that the decoded colours lie close to the source.
    quarters = [(200, 30, 40), (20, 180, 60), (30, 60, 220), (250, 250, 250)]
    def quarter(x, y):
        return quarters[(x // 16) + 2 * (y // 16)]
    im = Image.new("RGB", (32, 32))
    im.putdata([quarter(x, y) for y in range(32) for x in range(32)])
    im.save(path("pil_rgb.jpg"), quality=95, subsampling=0)
    im.save(path("pil_progressive.jpg"), quality=95, subsampling=0, progressive=True)
    g = Image.new("L", (32, 32))
    g.putdata([sum(quarter(x, y)) // 3 for y in range(32) for x in range(32)])
    g.save(path("pil_gray.jpg"), quality=95)
    inks = [(0, 200, 180, 30), (220, 0, 180, 40), (200, 150, 0, 20), (0, 0, 0, 5)]
    c = Image.new("CMYK", (32, 32))
    c.putdata([inks[(x // 16) + 2 * (y // 16)] for y in range(32) for x in range(32)])
    c.save(path("pil_cmyk_adobe.jpg"), quality=95)  # Pillow writes Adobe-marked, inverted CMYK


if __name__ == "__main__":
    main()
