#!/usr/bin/env python3
"""The Windows zip as a user unpacks it, and the icon the program shows.

    check_release.py ZIP EXE SOURCE_DIR DEPS_SOURCES

- The zip holds one folder, vortane-<version>-win64/, and in it exactly the program (the
  stripped EXE as built), README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt, the texts as in
  the sources with CR LF line ends.
- The notices name the versions of SDL2 and libxmp that were compiled in (DEPS_SOURCES holds
  their unpacked Debian sources, each with its .debsrc-version).
- The program's icon group holds the 16, 24, 32, 48, 64 and 256 px pictures, each byte for byte
  the one tools/gen_icons.py --ico draws.
Prints what it found; exits 1 with the first fault.
"""

import glob
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

ICON_SIZES = [16, 24, 32, 48, 64, 256]
RT_ICON, RT_GROUP_ICON = 3, 14


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def resources(exe):
    """{(type, name): data} of a PE32+ file's resources (first language of each)."""
    (pe,) = struct.unpack_from("<I", exe, 0x3C)
    if exe[pe:pe + 4] != b"PE\0\0":
        fail("the program is not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", exe, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", exe, optional)[0] != 0x20B:
        fail("the program is not 64-bit (PE32+)")
    rsrc_rva, _ = struct.unpack_from("<II", exe, optional + 112 + 2 * 8)
    table = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", exe, optional + optional_size
                                                      + 40 * i + 8)
        table.append((rva, max(size, raw_size), raw))

    def at(rva):
        for start, size, raw in table:
            if start <= rva < start + size:
                return raw + rva - start
        fail(f"address {rva:#x} is in no section")

    base = at(rsrc_rva)

    def entries(offset):
        named, ids = struct.unpack_from("<12xHH", exe, base + offset)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", exe, base + offset + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, types in entries(0):
        for name, languages in entries(types & 0x7FFFFFFF):
            _, leaf = next(entries(languages & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", exe, base + leaf)
            found[(kind, name)] = exe[at(rva):at(rva) + size]
    return found


def check_icon(exe, source):
    with tempfile.TemporaryDirectory() as out:
        ico_path = os.path.join(out, "vortane.ico")
        subprocess.run([sys.executable, os.path.join(source, "tools", "gen_icons.py"), "--ico",
                        ico_path], check=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        with open(ico_path, "rb") as f:
            ico = f.read()
    drawn = {}
    for i in range(struct.unpack_from("<H", ico, 4)[0]):
        width, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        drawn[width or 256] = ico[offset:offset + length]

    found = resources(exe)
    groups = [data for (kind, _), data in found.items() if kind == RT_GROUP_ICON]
    if len(groups) != 1:
        fail(f"{len(groups)} icon groups in the program, not one")
    group = groups[0]
    sizes = []
    for i in range(struct.unpack_from("<H", group, 4)[0]):
        width, height, _, _, _, bits, length, ident = struct.unpack_from("<BBBBHHIH", group,
                                                                         6 + 14 * i)
        size = width or 256
        picture = found.get((RT_ICON, ident))
        if picture is None:
            fail(f"the {size} px entry names icon {ident}, which the program lacks")
        if (height or 256) != size or bits != 32 or len(picture) != length:
            fail(f"the {size} px entry: {width}x{height}, {bits} bits, {length} bytes")
        if picture != drawn.get(size):
            fail(f"the program's {size} px picture is not the one gen_icons.py draws")
        sizes.append(size)
    if sorted(sizes) != ICON_SIZES:
        fail(f"icon sizes {sorted(sizes)}, not {ICON_SIZES}")
    print(f"icon: {', '.join(map(str, sorted(sizes)))} px, as drawn by gen_icons.py")


def check_zip(path, exe, source, deps_sources):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        version = re.search(r"project\(vortane\s+VERSION\s+([0-9.]+)", f.read()).group(1)
    folder = f"vortane-{version}-win64/"
    if os.path.basename(path) != f"vortane-{version}-win64.zip":
        fail(f"the zip is named {os.path.basename(path)}")
    texts = {"README.txt": "windows/README.txt", "LICENSE.txt": "LICENSE",
             "THIRD-PARTY-NOTICES.txt": "THIRD-PARTY-NOTICES"}
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        want = [folder] + [folder + name for name in ["vortane.exe", *texts]]
        if sorted(names) != sorted(want):
            fail(f"the zip holds {names}, not {want}")
        if archive.read(folder + "vortane.exe") != exe:
            fail("the zip's vortane.exe is not the program built")
        for name, origin in texts.items():
            with open(os.path.join(source, origin), "rb") as f:
                original = f.read()
            shipped = archive.read(folder + name)
            if re.search(rb"(?<!\r)\n", shipped):
                fail(f"{name} has a line end without CR")
            if shipped.replace(b"\r\n", b"\n") != original:
                fail(f"{name} is not {origin}")
        notices = archive.read(folder + "THIRD-PARTY-NOTICES.txt").decode()
    print(f"zip: {folder} with {', '.join(n[len(folder):] for n in names if n != folder)}")
    for package in ("libsdl2", "libxmp"):
        dirs = glob.glob(os.path.join(deps_sources, f"{package}-*", ".debsrc-version"))
        if len(dirs) != 1:
            fail(f"no single unpacked {package} source in {deps_sources}")
        with open(dirs[0]) as f:
            built = f.read().strip()
        if not re.search(rf"{re.escape(package)}[^\n]*{re.escape(built)}", notices):
            fail(f"the notices do not name {package} {built}, the version compiled in")
        print(f"notices: {package} {built}")


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    zip_path, exe_path, source, deps_sources = argv[1:]
    with open(exe_path, "rb") as f:
        exe = f.read()
    check_zip(zip_path, exe, source, deps_sources)
    check_icon(exe, source)
    print("PASS")


if __name__ == "__main__":
    main(sys.argv)
