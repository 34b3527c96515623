#!/usr/bin/env python3
"""Adds the copyright notices of the libraries a repaired wheel carries.

    wheel-notices.py WHEEL

auditwheel copies shared libraries (zstd, mimalloc, OpenSSL, ICU, libzip,
bzip2) into the wheel's borelith.libs, renamed with a hash
(libzstd-6bb594bb.so.1.5.4); their licences ask that binary
redistributions carry their notices. Each library's Debian package is found
by its original file name, and the package's copyright file goes into the
wheel's dist-info/licenses as <package>.copyright; RECORD is rewritten. The
wheel is rewritten in place through a temporary file beside it.
"""
import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main(path):
    with zipfile.ZipFile(path) as wheel:
        names = wheel.namelist()
        dist_info = next(n.split("/")[0] for n in names if n.split("/")[0].endswith(".dist-info"))
        packages = set()
        for name in names:
            folder, _, library = name.partition("/")
            if not folder.endswith(".libs") or not library:
                continue
            original = re.sub(r"-[0-9a-f]{8}(\.so)", r"\1", library)  # the hash auditwheel added
            found = subprocess.run(["dpkg-query", "-S", f"*/{original}"], capture_output=True, text=True)
            if found.returncode != 0:
                sys.exit(f"wheel-notices: no Debian package holds {original} ({library})")
            packages.update(line.split(":")[0] for line in found.stdout.splitlines())
        notices = {}
        for package in sorted(packages):
            source = f"/usr/share/doc/{package}/copyright"
            if not os.path.exists(source):
                sys.exit(f"wheel-notices: no copyright file for {package} ({source})")
            with open(source, "rb") as f:
                notices[f"{dist_info}/licenses/{package}.copyright"] = f.read()
        record = f"{dist_info}/RECORD"
        kept = [l for l in wheel.read(record).decode().splitlines() if l and l.split(",")[0] not in (record, *notices)]
        lines = kept + [record_line(n, d) for n, d in notices.items()] + [f"{record},,"]
        folder = os.path.dirname(os.path.abspath(path))
        fd, staged = tempfile.mkstemp(prefix=".wheel-notices-", suffix=".whl", dir=folder)
        os.close(fd)
        try:
            with zipfile.ZipFile(staged, "w", zipfile.ZIP_DEFLATED) as out:
                for info in wheel.infolist():
                    if info.filename == record or info.filename in notices:
                        continue
                    out.writestr(info, wheel.read(info.filename))
                for name, data in notices.items():
                    out.writestr(name, data)
                out.writestr(record, "\n".join(lines) + "\n")
            os.replace(staged, path)
        except BaseException:
            os.unlink(staged)
            raise
    print(f"wheel-notices: {len(notices)} notices added: {', '.join(sorted(packages))}", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1])
