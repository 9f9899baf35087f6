#!/usr/bin/python3
"""Checks pixmill's readers against the formats' reference decoders on a corpus of real files.

Usage: corpus_check.py WORK_DIR DUMP_PIXELS   (scripts/corpus-check installs the tools and runs it)

The corpus is (a) every WebP, TIFF, GIF, BMP, Netpbm and JPEG file in a few Debian packages that
ship pictures, and (b) every variant of those formats that Debian's own tools write (libwebp's,
libtiff's and Netpbm's tools, ImageMagick, Pillow), JPEGs with each EXIF orientation among them.
Each file is decoded by its reference decoder and by pixmill (DUMP_PIXELS, which prints the
image's own premultiplied bytes); the reference's straight colour is premultiplied by the rule
of pixmill's image (floor(c * a / 255)) and every byte must agree.  One tolerance: libtiff's
RGBA reader premultiplies unassociated alpha with rounding, so a TIFF with unassociated alpha
may differ by one where a pixel is partly covered.  Prints a table (format, files, exact,
differing) and exits 1 on any difference.
"""
import glob
import io
import os
import shutil
import subprocess
import sys
import tarfile

import numpy as np
from PIL import Image, ImageOps

# The packages whose pictures join the corpus, and nothing else of theirs is used.
PACKAGES = ["gnome-backgrounds", "python3-skimage", "imagemagick-6-doc", "libtiff-doc", "xfig-libs",
            "ltris", "lgeneral-data", "gimp-data"]
EXTENSIONS = {
    ".webp": "webp", ".tif": "tiff", ".tiff": "tiff", ".gif": "gif", ".bmp": "bmp",
    ".ppm": "pnm", ".pgm": "pnm", ".pbm": "pnm", ".pnm": "pnm", ".pam": "pnm",
    ".jpg": "jpeg", ".jpeg": "jpeg",
}
ORIENTATION_TAG = 0x0112
# EXIF orientation to the move that makes the picture upright (as ImageOps.exif_transpose).
UPRIGHT = {
    2: [Image.Transpose.FLIP_LEFT_RIGHT], 3: [Image.Transpose.ROTATE_180], 4: [Image.Transpose.FLIP_TOP_BOTTOM],
    5: [Image.Transpose.TRANSPOSE], 6: [Image.Transpose.ROTATE_270], 7: [Image.Transpose.TRANSVERSE],
    8: [Image.Transpose.ROTATE_90],
}


def run(*command, stdout=subprocess.DEVNULL):
    return subprocess.run(command, check=True, stdout=stdout, stderr=subprocess.PIPE)


# ----------------------------------------------------------------------------------------------
# The corpus


def unpack_packages(work):
    """Pictures of the formats from the Debian packages, by extension; returns (format, path)."""
    debs = os.path.join(work, "debs")
    os.makedirs(debs, exist_ok=True)
    for package in PACKAGES:
        if not glob.glob(os.path.join(debs, package + "_*.deb")):
            # apt's warning that root downloads unsandboxed into this folder is noise here.
            fetched = subprocess.run(["apt-get", "download", package], cwd=debs, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
            if fetched.returncode != 0:
                sys.exit("apt-get download %s failed: %s" % (package, fetched.stderr.decode(errors="replace")))
    files = []
    for deb in sorted(glob.glob(os.path.join(debs, "*.deb"))):
        package = os.path.basename(deb).split("_")[0]
        if package not in PACKAGES:
            continue
        target = os.path.join(work, "packaged", package)
        if not os.path.isdir(target):
            os.makedirs(target)
            run("dpkg-deb", "-x", deb, target)
        for root, _, names in os.walk(target):
            for name in sorted(names):
                path = os.path.join(root, name)
                kind = EXTENSIONS.get(os.path.splitext(name)[1].lower())
                if kind and os.path.isfile(path) and not os.path.islink(path):
                    files.append((kind, path))
    return files


def base_pictures():
    """Small pictures with gradients, edges, partial transparency and odd sizes."""
    width, height = 203, 131
    y, x = np.mgrid[0:height, 0:width]
    rgb = np.stack([(x * 255 // (width - 1)), (y * 255 // (height - 1)), ((x * 7 + y * 13) % 256)], axis=2)
    rgb[40:80, 60:120] = [250, 30, 20]
    alpha = np.clip((x * 3 + y) % 300, 0, 255)
    alpha[0:20, :] = 0
    alpha[20:30, :] = 255
    rgba = np.dstack([rgb, alpha]).astype(np.uint8)
    photo = Image.fromarray(rgba[:, :, :3])
    return {
        "rgb": photo,
        "rgba": Image.fromarray(rgba, "RGBA"),
        "gray": photo.convert("L"),
        "bilevel": photo.convert("L").point(lambda v: 255 if v > 110 else 0).convert("1"),
        "palette": photo.quantize(200),
        "palette16": photo.quantize(16),
    }


def generate(work):
    """Every variant the formats have, written by Debian's tools; returns (format, path)."""
    out = os.path.join(work, "generated")
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    pictures = base_pictures()
    files = []

    def path(name):
        return os.path.join(out, name)

    def add(kind, name):
        files.append((kind, path(name)))

    for name, picture in pictures.items():
        picture.save(path(name + ".png"))

    # WebP: libwebp's own encoders.
    webp = [
        ("lossy", ["cwebp", "-quiet", "-q", "80", path("rgb.png")]),
        ("lossy-sharp", ["cwebp", "-quiet", "-q", "95", "-sharp_yuv", path("rgb.png")]),
        ("lossless", ["cwebp", "-quiet", "-lossless", path("rgb.png")]),
        ("gray-lossy", ["cwebp", "-quiet", "-q", "70", path("gray.png")]),
        ("alpha-lossy", ["cwebp", "-quiet", "-q", "80", path("rgba.png")]),
        ("alpha-lossy-alpha", ["cwebp", "-quiet", "-q", "80", "-alpha_q", "40", path("rgba.png")]),
        ("alpha-exact", ["cwebp", "-quiet", "-q", "80", "-exact", path("rgba.png")]),
        ("alpha-lossless", ["cwebp", "-quiet", "-lossless", "-exact", path("rgba.png")]),
        ("alpha-lossless-z9", ["cwebp", "-quiet", "-lossless", "-z", "9", path("rgba.png")]),
    ]
    for name, command in webp:
        run(*command, "-o", path("webp-%s.webp" % name))
        add("webp", "webp-%s.webp" % name)
    run("img2webp", "-lossless", path("rgba.png"), path("rgb.png"), "-o", path("webp-anim-lossless.webp"))
    run("img2webp", "-lossy", "-q", "70", path("rgb.png"), path("rgba.png"), "-o", path("webp-anim-lossy.webp"))
    add("webp", "webp-anim-lossless.webp")
    add("webp", "webp-anim-lossy.webp")

    # GIF: ImageMagick and Pillow; transparency, interlace, small tables, a frame inside a larger
    # canvas, animations (the first frame counts).
    magick = "/usr/bin/convert-im6.q16" if os.path.exists("/usr/bin/convert-im6.q16") else "convert"
    gif = [
        ("im-256", [path("rgb.png"), "-colors", "256"]),
        ("im-2", [path("rgb.png"), "-colors", "2"]),
        ("im-16-interlaced", [path("rgb.png"), "-colors", "16", "-interlace", "GIF"]),
        ("im-alpha", [path("rgba.png"), "-colors", "100"]),
        ("im-alpha-interlaced", [path("rgba.png"), "-colors", "64", "-interlace", "GIF"]),
        ("im-offset", [path("rgb.png"), "-colors", "32", "-repage", "260x170+30+17"]),
        ("im-anim", ["-delay", "10", path("rgb.png"), path("gray.png"), "-colors", "64"]),
        ("im-gray", [path("gray.png")]),
    ]
    for name, arguments in gif:
        run(magick, *arguments, path("gif-%s.gif" % name))
        add("gif", "gif-%s.gif" % name)
    pictures["palette"].save(path("gif-pil-interlaced.gif"))
    pictures["palette16"].save(path("gif-pil-16.gif"), interlace=False)
    transparent = pictures["palette"].copy()
    transparent.info["transparency"] = 5
    transparent.save(path("gif-pil-transparent.gif"), transparency=5)
    pictures["bilevel"].save(path("gif-pil-bilevel.gif"))
    pictures["gray"].save(path("gif-pil-gray.gif"))
    for name in ["pil-interlaced", "pil-16", "pil-transparent", "pil-bilevel", "pil-gray"]:
        add("gif", "gif-%s.gif" % name)
    run("gif2webp", "-quiet", path("gif-im-anim.gif"), "-o", path("webp-from-gif.webp"))
    run("gif2webp", "-quiet", "-lossy", path("gif-im-alpha.gif"), "-o", path("webp-from-gif-lossy.webp"))
    add("webp", "webp-from-gif.webp")
    add("webp", "webp-from-gif-lossy.webp")

    # TIFF: libtiff's tiffcp over every compression and layout, from plain files of each kind
    # (Pillow and ImageMagick write those), then orientation tags with tiffset.
    plain = {}
    for name in ["rgb", "rgba", "gray", "bilevel", "palette"]:
        pictures[name].save(path("plain-%s.tif" % name))
        plain[name] = path("plain-%s.tif" % name)
    pictures["rgb"].convert("CMYK").save(path("plain-cmyk.tif"))
    plain["cmyk"] = path("plain-cmyk.tif")
    im_tiffs = {
        "gray2": [path("gray.png"), "-depth", "2"],
        "gray4": [path("gray.png"), "-depth", "4"],
        "gray16": [path("gray.png"), "-depth", "16"],
        "rgb16": [path("rgb.png"), "-depth", "16"],
        "rgba16": [path("rgba.png"), "-depth", "16"],
        "rgba-associated": [path("rgba.png"), "-define", "tiff:alpha=associated"],
        "rgba-unassociated": [path("rgba.png"), "-define", "tiff:alpha=unassociated"],
        "palette4": [path("palette16.png"), "-type", "Palette", "-depth", "4"],
        "gray-alpha": [path("rgba.png"), "-colorspace", "Gray"],
        "miniswhite": [path("bilevel.png"), "-define", "quantum:polarity=min-is-white", "-depth", "1"],
        "separate": [path("rgba.png"), "-interlace", "Plane"],
    }
    for name, arguments in im_tiffs.items():
        run(magick, *arguments, "-compress", "None", path("plain-%s.tif" % name))
        plain[name] = path("plain-%s.tif" % name)
    no_predictor = ["bilevel", "miniswhite", "palette", "palette4", "gray2", "gray4"]
    for name, source in plain.items():
        add("tiff", os.path.basename(source))
        for compression in ["lzw", "zip", "packbits", "lzw:2", "zip:2"]:
            if compression.endswith(":2") and name in no_predictor:
                continue
            target = "tiff-%s-%s.tif" % (name, compression.replace(":", "-pred"))
            run("tiffcp", "-c", compression, source, path(target))
            add("tiff", target)
        run("tiffcp", "-c", "lzw", "-t", "-w", "64", "-l", "48", source, path("tiff-%s-tiles.tif" % name))
        run("tiffcp", "-c", "zip", "-r", "7", source, path("tiff-%s-strips7.tif" % name))
        add("tiff", "tiff-%s-tiles.tif" % name)
        add("tiff", "tiff-%s-strips7.tif" % name)
        # One strip taller than the picture, which the reader decodes row by row.
        for compression in ["zip", "lzw", "packbits"] + ([] if name in no_predictor else ["zip:2"]):
            target = "tiff-%s-onestrip-%s.tif" % (name, compression.replace(":", "-pred"))
            run("tiffcp", "-c", compression, "-r", "100000", source, path(target))
            add("tiff", target)
    for name in ["rgb", "gray"]:
        run("tiffcp", "-c", "jpeg:90", "-r", "16", plain[name], path("tiff-%s-jpeg.tif" % name))
        run("tiffcp", "-c", "jpeg:r", "-r", "32", plain[name], path("tiff-%s-jpeg-rgb.tif" % name))
        run("tiffcp", "-c", "jpeg", "-t", "-w", "64", "-l", "64", plain[name], path("tiff-%s-jpeg-tiles.tif" % name))
        run("tiffcp", "-c", "jpeg:90", "-r", "100000", plain[name], path("tiff-%s-jpeg-onestrip.tif" % name))
        for suffix in ["jpeg", "jpeg-rgb", "jpeg-tiles", "jpeg-onestrip"]:
            add("tiff", "tiff-%s-%s.tif" % (name, suffix))
    for orientation in range(1, 9):
        for name in ["rgb", "rgba-associated"]:
            target = "tiff-%s-orientation%d.tif" % (name, orientation)
            shutil.copy(plain[name], path(target))
            run("tiffset", "-s", "274", str(orientation), path(target))
            add("tiff", target)

    # BMP: Pillow's and ImageMagick's kinds, RLE, 16-bit bit fields, and top-down rows.  (16-bit
    # files with alpha bits are left out: Pillow drops the alpha, and ImageMagick 6 reads the set
    # alpha bit of its own ARGB1555 file, on a pixel that was opaque, as 128.)
    for name in ["rgb", "gray", "bilevel", "palette", "palette16"]:
        pictures[name].save(path("bmp-pil-%s.bmp" % name))
        add("bmp", "bmp-pil-%s.bmp" % name)
    bmp = {
        "im-24": [path("rgb.png"), "-type", "TrueColor", "BMP3:"],
        "im-32-alpha": [path("rgba.png"), "BMP:"],
        "im-32-v4": [path("rgba.png"), "-define", "bmp:format=bmp4", "BMP:"],
        "im-8": [path("palette.png"), "-type", "Palette", "BMP3:"],
        "im-4": [path("palette16.png"), "-type", "Palette", "-depth", "4", "BMP3:"],
        "im-1": [path("bilevel.png"), "-type", "Bilevel", "BMP3:"],
        "im-rle8": [path("palette.png"), "-type", "Palette", "-compress", "RLE", "BMP3:"],
        "im-rgb565": [path("rgb.png"), "-define", "bmp:subtype=RGB565", "BMP:"],
        "im-rgb555": [path("rgb.png"), "-define", "bmp:subtype=RGB555", "BMP:"],
    }
    for name, arguments in bmp.items():
        run(magick, *arguments[:-1], arguments[-1] + path("bmp-%s.bmp" % name))
        add("bmp", "bmp-%s.bmp" % name)
    for name in ["bmp-pil-rgb", "bmp-pil-palette"]:
        with open(path(name + ".bmp"), "rb") as handle:
            data = bytearray(handle.read())
        top_down = top_down_bmp(data)
        with open(path(name + "-topdown.bmp"), "wb") as handle:
            handle.write(top_down)
        add("bmp", name + "-topdown.bmp")

    # Netpbm: binary and plain kinds, PAM of every depth, maximum values other than 255.
    for name in ["rgb", "gray", "bilevel"]:
        picture = pictures[name]
        picture.save(path("pnm-pil-%s.pnm" % name))
        add("pnm", "pnm-pil-%s.pnm" % name)
    pnm = {
        "plain.ppm": [path("rgb.png"), "-compress", "None", "PPM:"],
        "plain.pgm": [path("gray.png"), "-compress", "None", "PGM:"],
        "plain.pbm": [path("bilevel.png"), "-compress", "None", "PBM:"],
        "rgba.pam": [path("rgba.png"), "PAM:"],
        "gray-alpha.pam": [path("rgba.png"), "-colorspace", "Gray", "PAM:"],
        "rgb.pam": [path("rgb.png"), "PAM:"],
        "gray.pam": [path("gray.png"), "PAM:"],
        "rgb16.ppm": [path("rgb.png"), "-depth", "16", "PPM:"],
        "gray16.pgm": [path("gray.png"), "-depth", "16", "PGM:"],
        "rgba16.pam": [path("rgba.png"), "-depth", "16", "PAM:"],
        "plain16.pgm": [path("gray.png"), "-depth", "16", "-compress", "None", "PGM:"],
    }
    for name, arguments in pnm.items():
        run(magick, *arguments[:-1], arguments[-1] + path("pnm-im-" + name))
        add("pnm", "pnm-im-" + name)
    for maxval in ["1", "7", "100", "1000", "4095"]:
        with open(path("pnm-max%s.ppm" % maxval), "wb") as handle:
            subprocess.run(["pamdepth", maxval, path("pnm-pil-rgb.pnm")], check=True, stdout=handle,
                           stderr=subprocess.DEVNULL)
        add("pnm", "pnm-max%s.ppm" % maxval)
    with open(path("pnm-plain-max100.pgm"), "wb") as handle:
        depth = subprocess.run(["pamdepth", "100", path("pnm-pil-gray.pnm")], check=True, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        subprocess.run(["pnmtoplainpnm"], input=depth.stdout, check=True, stdout=handle, stderr=subprocess.DEVNULL)
    add("pnm", "pnm-plain-max100.pgm")

    # JPEG: a photo with each EXIF orientation, gray, progressive, 4:4:4 and 4:2:2.
    for orientation in range(1, 9):
        exif = Image.Exif()
        exif[ORIENTATION_TAG] = orientation
        pictures["rgb"].save(path("jpeg-orientation%d.jpg" % orientation), quality=88, exif=exif.tobytes())
        add("jpeg", "jpeg-orientation%d.jpg" % orientation)
        pictures["gray"].save(path("jpeg-gray-orientation%d.jpg" % orientation), quality=80, exif=exif.tobytes())
        add("jpeg", "jpeg-gray-orientation%d.jpg" % orientation)
    exif = Image.Exif()
    exif[ORIENTATION_TAG] = 6
    for name, options in [("progressive", {"progressive": True}), ("444", {"subsampling": 0}),
                          ("422", {"subsampling": 1})]:
        pictures["rgb"].save(path("jpeg-%s-orientation6.jpg" % name), quality=90, exif=exif.tobytes(), **options)
        add("jpeg", "jpeg-%s-orientation6.jpg" % name)
    return files


def top_down_bmp(data):
    """The same BMP with its rows stored top row first (a negative height)."""
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    bits = int.from_bytes(data[28:30], "little")
    stride = (width * bits + 31) // 32 * 4
    rows = [data[offset + row * stride:offset + (row + 1) * stride] for row in range(height)]
    data[22:26] = (-height).to_bytes(4, "little", signed=True)
    data[offset:offset + stride * height] = b"".join(reversed(rows))
    return data


# ----------------------------------------------------------------------------------------------
# Reference decoders: each gives (straight RGBA array, premultiplied already?, tolerance)


def read_pam(data):
    """A binary PAM (as Netpbm's pamtopam writes it) with maximum 255 as an RGBA array."""
    header_end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = {}
    for line in data[:header_end].decode("ascii").splitlines()[1:-1]:
        key, _, value = line.partition(" ")
        fields[key] = value.strip()
    width, height, depth = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
    maxval = int(fields["MAXVAL"])
    samples = np.frombuffer(data, np.uint8, width * height * depth, header_end).reshape(height, width, depth)
    if maxval != 255:
        samples = (samples.astype(np.uint32) * 255 // maxval).astype(np.uint8)
    if depth in (1, 2):
        gray = samples[:, :, 0]
        alpha = samples[:, :, 1] if depth == 2 else np.full_like(gray, 255)
        return np.dstack([gray, gray, gray, alpha])
    if depth == 3:
        return np.dstack([samples, np.full(samples.shape[:2], 255, np.uint8)])
    return samples.copy()


def reference_webp(path):
    try:
        pam = run("dwebp", "-quiet", "-pam", path, "-o", "-", stdout=subprocess.PIPE).stdout
        return read_pam(pam), False, 0
    except subprocess.CalledProcessError:
        # dwebp reads no animation: Pillow's plugin shows its first frame through libwebp's demuxer.
        picture = Image.open(path)
        picture.seek(0)
        return np.asarray(picture.convert("RGBA")), False, 0


def reference_tiff(path, work):
    """libtiff's own RGBA reader (tiff2rgba), which leaves colour premultiplied; libtiff turns
    only flipped orientations upright, so a rotated one is made upright here as EXIF asks."""
    # The first page's tags as libtiff's tiffdump lists them, "Orientation (274) SHORT (3) 1<6>".
    listing = run("tiffdump", path, stdout=subprocess.PIPE).stdout.decode(errors="replace")
    first_page = listing.split("\nDirectory 1:")[0]
    orientation, unassociated = 1, False
    for line in first_page.splitlines():
        values = line.partition("<")[2].rstrip(">").split()
        if line.startswith("Orientation (274)") and values:
            orientation = int(values[0])
        if line.startswith("ExtraSamples (338)"):
            unassociated = "2" in values
    source = path
    if orientation != 1:
        source = os.path.join(work, "untagged.tif")
        shutil.copy(path, source)
        run("tiffset", "-s", "274", "1", source)
    converted = os.path.join(work, "reference.tif")
    run("tiff2rgba", "-c", "none", source, converted)
    # The uncompressed strips as they lie in the file: Pillow would take the colour back out of
    # its premultiplied form.
    with Image.open(converted) as picture, open(converted, "rb") as handle:
        array = np.zeros((picture.height, picture.width, 4), np.uint8)
        data = handle.read()
        for _, (x0, y0, x1, y1), offset, _ in picture.tile:
            rows = np.frombuffer(data, np.uint8, (x1 - x0) * (y1 - y0) * 4, offset)
            array[y0:y1, x0:x1] = rows.reshape(y1 - y0, x1 - x0, 4)
    upright = Image.fromarray(array, "RGBA")
    for move in UPRIGHT.get(orientation, []):
        upright = upright.transpose(move)
    return np.asarray(upright), True, 1 if unassociated else 0


def reference_pillow(path):
    picture = Image.open(path)
    picture.seek(0)
    picture = ImageOps.exif_transpose(picture)
    return np.asarray(picture.convert("RGBA")), False, 0


def reference_gif(path):
    """Pillow's first frame; outside the frame the canvas is transparent, as browsers show it
    (Pillow paints the background colour there)."""
    picture = Image.open(path)
    x0, y0, x1, y1 = picture.tile[0][1]
    array = np.array(picture.convert("RGBA"))
    outside = np.ones(array.shape[:2], bool)
    outside[y0:y1, x0:x1] = False
    array[outside] = 0
    return array, False, 0


def reference_bmp_fourth_byte(data, colour):
    """A 32-bit file without bit fields leaves its fourth byte undefined: Pillow ignores it, but
    browsers (and stb_image) take it as alpha unless it is 0 everywhere.  Pillow's colour with
    that alpha."""
    offset = int.from_bytes(data[10:14], "little")
    height = int.from_bytes(data[22:26], "little", signed=True)
    rows, width = colour.shape[:2]
    fourth = np.frombuffer(data, np.uint8, rows * width * 4, offset).reshape(rows, width, 4)[:, :, 3]
    if height > 0:
        fourth = fourth[::-1]
    out = colour.copy()
    out[:, :, 3] = fourth if fourth.any() else 255
    return out, False, 0


def reference_bmp(path):
    """Pillow, but for 16-bit files ImageMagick: Pillow widens a 5-bit channel by shifting, so
    that its brightest value is 248, and drops a 16-bit file's alpha bit."""
    with open(path, "rb") as handle:
        data = handle.read()
    bits = int.from_bytes(data[28:30], "little")
    if bits == 32 and int.from_bytes(data[30:34], "little") == 0:
        return reference_bmp_fourth_byte(data, reference_pillow(path)[0])
    if bits != 16:
        return reference_pillow(path)
    magick = "/usr/bin/convert-im6.q16" if os.path.exists("/usr/bin/convert-im6.q16") else "convert"
    pam = run(magick, path, "-depth", "8", "-type", "TrueColorAlpha", "PAM:-", stdout=subprocess.PIPE).stdout
    return read_pam(pam), False, 0


def reference_pnm(path):
    with open(path, "rb") as handle:
        pam = subprocess.run(["pamtopam"], stdin=handle, check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
    deep = subprocess.run(["pamdepth", "255"], input=pam, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout
    return read_pam(deep), False, 0


def reference(kind, path, work):
    if kind == "webp":
        return reference_webp(path)
    if kind == "tiff":
        return reference_tiff(path, work)
    if kind == "pnm":
        return reference_pnm(path)
    if kind == "gif":
        return reference_gif(path)
    if kind == "bmp":
        return reference_bmp(path)
    return reference_pillow(path)


def premultiply(rgba):
    wide = rgba.astype(np.uint32)
    out = rgba.copy()
    out[:, :, :3] = (wide[:, :, :3] * wide[:, :, 3:4] // 255).astype(np.uint8)
    return out


def pixmill(dump, path, work):
    out = os.path.join(work, "pixmill.raw")
    result = subprocess.run([dump, path, out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        return None, result.stdout.decode(errors="replace").strip()
    with open(out, "rb") as handle:
        data = handle.read()
    line_end = data.index(b"\n")
    width, height = (int(v) for v in data[:line_end].split())
    return np.frombuffer(data, np.uint8, width * height * 4, line_end + 1).reshape(height, width, 4), ""


def main():
    work, dump = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch, exist_ok=True)
    corpus = [(kind, path, "package") for kind, path in unpack_packages(work)]
    corpus += [(kind, path, "generated") for kind, path in generate(work)]
    counts = {}
    failures = []
    for kind, path, origin in corpus:
        row = counts.setdefault(kind, {"package": 0, "generated": 0, "exact": 0, "differing": 0, "skipped": 0})
        try:
            expected, premultiplied, tolerance = reference(kind, path, scratch)
        except Exception as error:  # a file the reference cannot read is no test of ours
            row["skipped"] += 1
            print("skipped (reference cannot read it): %s: %s" % (path, str(error).splitlines()[0][:100]))
            continue
        row[origin] += 1
        if not premultiplied:
            expected = premultiply(expected)
        got, message = pixmill(dump, path, scratch)
        if got is None:
            difference = "pixmill cannot read it: " + message
        elif got.shape != expected.shape:
            difference = "size %dx%d, reference %dx%d" % (got.shape[1], got.shape[0], expected.shape[1],
                                                          expected.shape[0])
        else:
            delta = np.abs(got.astype(np.int16) - expected.astype(np.int16))
            bad = delta > tolerance
            difference = ""
            if bad.any():
                y, x, c = (int(v) for v in np.argwhere(bad)[0])
                difference = "%d samples differ (largest %d); first at (%d, %d): pixmill %s, reference %s" % (
                    int(bad.sum()), int(delta.max()), x, y, list(got[y, x]), list(expected[y, x]))
        if difference:
            row["differing"] += 1
            failures.append("%s: %s" % (path, difference))
        else:
            row["exact"] += 1
    for failure in failures:
        print("DIFFERS " + failure)
    print()
    print("| format | files (from packages + generated) | exact | differing | skipped (reference cannot read) |")
    print("|---|---:|---:|---:|---:|")
    for kind in ["webp", "tiff", "gif", "bmp", "pnm", "jpeg"]:
        row = counts.get(kind)
        if row:
            print("| %s | %d (%d + %d) | %d | %d | %d |" % (kind, row["package"] + row["generated"], row["package"],
                                                         row["generated"], row["exact"], row["differing"],
                                                         row["skipped"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
