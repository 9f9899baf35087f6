#!/usr/bin/python3
"""Writes the WebP, TIFF, GIF, BMP, PNM, HEIC/AVIF and oriented-JPEG fixtures in formats/, each
beside the reference reading of it: NAME.ref.png holds the straight RGBA that the format's own
tools or Pillow decode from NAME (dwebp for WebP, heif-convert for HEIC and AVIF, tiff2rgba for
CMYK TIFF, Pillow for the rest, Pillow's exif_transpose for orientations).  Made with Debian's
webp, libtiff-tools, libheif-examples, imagemagick and python3-pil; not run by the build or CI
(the files are committed); run it again only to change the fixtures."""
import io
import os
import shutil
import subprocess
import tempfile

from PIL import Image, ImageOps

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "formats")
W, H = 7, 5
ALPHA_BY_ROW = [255, 0, 90, 200, 255]
TMP = tempfile.mkdtemp()


def rgb(x, y):
    return (x * 40, y * 60, 255 - x * 30 - y * 10)


def rgba(x, y):
    return rgb(x, y) + (ALPHA_BY_ROW[y],)


def gray(x, y):
    return x * 36 + y * 3


def image(mode, pixel, w=W, h=H):
    im = Image.new(mode, (w, h))
    im.putdata([pixel(x, y) for y in range(h) for x in range(w)])
    return im


def path(name):
    return os.path.join(HERE, name)


def tmp(name):
    return os.path.join(TMP, name)


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL)


def reference(name, im):
    """The reference reading of NAME, as straight RGBA."""
    im.convert("RGBA").save(path(name + ".ref.png"))


def pillow_reference(name):
    with Image.open(path(name)) as im:
        im.seek(0)
        reference(name, im)


def magick(args, name):
    run("/usr/bin/convert", *args, path(name))


def webp():
    image("RGB", rgb).save(tmp("rgb.png"))
    image("RGBA", rgba).save(tmp("rgba.png"))
    run("cwebp", "-quiet", "-lossless", "-exact", tmp("rgba.png"), "-o", path("webp_lossless_alpha.webp"))
    run("cwebp", "-quiet", "-q", "80", tmp("rgb.png"), "-o", path("webp_lossy.webp"))
    run("cwebp", "-quiet", "-q", "80", "-alpha_q", "100", tmp("rgba.png"), "-o", path("webp_lossy_alpha.webp"))
    for name in ("webp_lossless_alpha.webp", "webp_lossy.webp", "webp_lossy_alpha.webp"):
        run("dwebp", "-quiet", path(name), "-o", tmp("ref.png"))
        reference(name, Image.open(tmp("ref.png")))
    # An animation of two lossless frames: the first is read.
    image("RGBA", lambda x, y: (255 - x * 30, 0, y * 50, 255)).save(tmp("second.png"))
    run("img2webp", "-lossless", tmp("rgba.png"), tmp("second.png"), "-o", path("webp_animated.webp"))
    reference("webp_animated.webp", Image.open(tmp("rgba.png")))


def tiff():
    image("1", lambda x, y: 255 if (x + y) % 3 else 0).save(path("tiff_bilevel.tif"))
    image("L", gray).save(path("tiff_gray8_lzw.tif"), compression="tiff_lzw")
    image("I;16", lambda x, y: x * 9000 + y * 1234 + 77).save(path("tiff_gray16.tif"))
    pal = image("P", lambda x, y: (x + W * y) % 16)
    pal.putpalette([v for i in range(16) for v in ((i * 53) % 256, (i * 101) % 256, (255 - i * 7) % 256)])
    pal.save(path("tiff_palette.tif"))
    image("RGB", rgb).save(path("tiff_rgb_deflate.tif"), compression="tiff_adobe_deflate")
    image("RGB", rgb).save(tmp("rgb.tif"))
    run("tiffcp", "-c", "packbits", "-t", "-w", "16", "-l", "16", tmp("rgb.tif"), path("tiff_rgb_packbits_tiles.tif"))
    run("tiffcp", "-c", "lzw:2", "-r", "2", tmp("rgb.tif"), path("tiff_rgb_lzw_strips.tif"))
    magick([tmp("rgb.png"), "-depth", "16", "-compress", "zip"], "tiff_rgb16.tif")
    image("RGBA", rgba).save(path("tiff_rgba_unassociated.tif"))
    magick([tmp("rgba.png"), "-define", "tiff:alpha=associated"], "tiff_rgba_associated.tif")
    for name in ("tiff_bilevel.tif", "tiff_gray8_lzw.tif", "tiff_palette.tif", "tiff_rgb_deflate.tif",
                 "tiff_rgb_packbits_tiles.tif", "tiff_rgb_lzw_strips.tif", "tiff_rgba_unassociated.tif"):
        pillow_reference(name)
    # 16-bit samples as libtiff's own RGBA reading takes them: gray by its high byte, colour
    # rounded (the source's 8-bit values, widened by ImageMagick).
    run("tiff2rgba", path("tiff_gray16.tif"), tmp("gray16_rgba.tif"))
    reference("tiff_gray16.tif", Image.open(tmp("gray16_rgba.tif")))
    reference("tiff_rgb16.tif", image("RGB", rgb))
    # Associated alpha holds premultiplied colour: the reference is the straight source, which
    # matches where the premultiplied byte determines it.
    reference("tiff_rgba_associated.tif", Image.open(tmp("rgba.png")))
    # JPEG-compressed YCbCr, chroma halved both ways, as libtiff's own RGBA reading has libjpeg
    # turn it into RGB.
    image("RGB", lambda x, y: (x * 15, y * 15, 255 - x * 8 - y * 7), 16, 16).save(tmp("rgb16x16.tif"))
    run("tiffcp", "-c", "jpeg", "-r", "16", tmp("rgb16x16.tif"), path("tiff_ycbcr_jpeg.tif"))
    run("tiff2rgba", path("tiff_ycbcr_jpeg.tif"), tmp("ycbcr_rgba.tif"))
    reference("tiff_ycbcr_jpeg.tif", Image.open(tmp("ycbcr_rgba.tif")))
    # CMYK as libtiff's own RGBA reading (tiff2rgba) turns ink into light.
    image("CMYK", lambda x, y: (x * 30, y * 50, 200 - x * 20, x * y * 5)).save(path("tiff_cmyk.tif"))
    run("tiff2rgba", path("tiff_cmyk.tif"), tmp("cmyk_rgba.tif"))
    reference("tiff_cmyk.tif", Image.open(tmp("cmyk_rgba.tif")))
    # Stored on its side: the orientation tag says the top row is the picture's right side.
    shutil.copy(path("tiff_rgb_deflate.tif"), path("tiff_orientation6.tif"))
    run("tiffset", "-s", "274", "6", path("tiff_orientation6.tif"))
    reference("tiff_orientation6.tif", image("RGB", rgb).transpose(Image.Transpose.ROTATE_270))


def gif():
    pal = image("P", lambda x, y: (x + y) % 5)
    pal.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250])
    pal.save(path("gif_transparent.gif"), transparency=3)
    magick([tmp("rgb.png"), "-colors", "16", "-interlace", "GIF"], "gif_interlaced.gif")
    frames = [image("RGB", rgb), image("RGB", lambda x, y: (0, x * 30, y * 40))]
    frames[0].save(path("gif_animated.gif"), save_all=True, append_images=frames[1:], duration=100, loop=0)
    for name in ("gif_transparent.gif", "gif_interlaced.gif", "gif_animated.gif"):
        pillow_reference(name)


def bmp():
    image("RGB", rgb).save(path("bmp_rgb24.bmp"))
    pal = image("P", lambda x, y: (x + W * y) % 16)
    pal.putpalette([v for i in range(16) for v in ((i * 53) % 256, (i * 101) % 256, (255 - i * 7) % 256)])
    pal.save(path("bmp_palette8.bmp"))
    image("1", lambda x, y: 255 if (x + y) % 2 else 0).save(path("bmp_bilevel.bmp"))
    magick([tmp("rgba.png")], "bmp_rgba32.bmp")
    magick([tmp("rgb.png"), "-define", "bmp:subtype=RGB565"], "bmp_rgb565.bmp")
    for name in ("bmp_rgb24.bmp", "bmp_palette8.bmp", "bmp_bilevel.bmp", "bmp_rgb565.bmp"):
        pillow_reference(name)
    reference("bmp_rgba32.bmp", Image.open(tmp("rgba.png")))


def pnm():
    image("L", gray).save(tmp("gray.png"))
    image("1", lambda x, y: 255 if (x * y) % 3 else 0).save(tmp("bits.png"))
    for source, kind in (("bits.png", "pbm"), ("gray.png", "pgm"), ("rgb.png", "ppm")):
        magick([tmp(source), "-compress", "none"], "pnm_plain.%s" % kind)
        magick([tmp(source)], "pnm_binary.%s" % kind)
        pillow_reference("pnm_plain.%s" % kind)
        pillow_reference("pnm_binary.%s" % kind)
    # 16 bits a sample: Pillow clips these to 255, so the reference is the 8-bit source that
    # ImageMagick widened (v * 257), which rounding gives back.
    magick([tmp("gray.png"), "-depth", "16"], "pnm_gray16.pgm")
    reference("pnm_gray16.pgm", Image.open(tmp("gray.png")))
    magick([tmp("rgba.png")], "pnm_rgba.pam")
    reference("pnm_rgba.pam", Image.open(tmp("rgba.png")))
    # A maximum value of 1000, written here (no tool writes one): samples scale to 0-255.
    with open(path("pnm_maxval1000.ppm"), "wb") as f:
        f.write(b"P3\n# maximum 1000\n%d %d\n1000\n" % (W, H))
        f.write(b" ".join(b"%d %d %d" % tuple(c * 1000 // 255 for c in rgb(x, y))
                          for y in range(H) for x in range(W)) + b"\n")
    reference("pnm_maxval1000.ppm",
              image("RGB", lambda x, y: tuple(round(c * 1000 // 255 * 255 / 1000) for c in rgb(x, y))))


def heif():
    big = image("RGB", lambda x, y: (x * 4, y * 6, 255 - x * 2), 64, 48)
    big.save(tmp("big.png"))
    image("RGBA", lambda x, y: (x * 4, y * 6, 255 - x * 2, 255 if y < 24 else 128), 64, 48).save(tmp("big_alpha.png"))
    run("heif-enc", "-q", "90", tmp("big.png"), "-o", path("heif_photo.heic"))
    run("heif-enc", "-q", "90", tmp("big_alpha.png"), "-o", path("heif_alpha.heic"))
    run("heif-enc", "-q", "90", "-A", tmp("big.png"), "-o", path("heif_photo.avif"))
    for name in ("heif_photo.heic", "heif_alpha.heic", "heif_photo.avif"):
        run("heif-convert", path(name), tmp("ref.png"))
        reference(name, Image.open(tmp("ref.png")))


def exif_jpegs():
    # One picture stored eight ways: the same pixels, each file with another orientation.
    stored = image("RGB", lambda x, y: (x * 30, y * 40, 100), 12, 7)
    for orientation in range(1, 9):
        exif = Image.Exif()
        exif[0x0112] = orientation
        name = "jpeg_orientation%d.jpg" % orientation
        stored.save(path(name), quality=95, exif=exif.tobytes())
        with Image.open(path(name)) as im:
            reference(name, ImageOps.exif_transpose(im))


def main():
    os.makedirs(HERE, exist_ok=True)
    webp()
    tiff()
    gif()
    bmp()
    pnm()
    heif()
    exif_jpegs()
    shutil.rmtree(TMP)


if __name__ == "__main__":
    main()
