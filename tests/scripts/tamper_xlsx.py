#!/usr/bin/env python3
"""Copies an XLSX workbook with one of its parts replaced, for hostile workbooks: the new part is
HEAD, then FILLER repeated COUNT times, then TAIL, deflated and streamed, so that a part far
larger than the memory one wants to spend on it (a zip bomb) is written in pieces.

Usage: tamper_xlsx.py IN.xlsx OUT.xlsx PART HEAD FILLER COUNT TAIL
"""
import sys
import zipfile


def main():
    source, target, part, head, filler, count, tail = sys.argv[1:8]
    count = int(count)
    chunk = filler.encode("utf-8") * max(1, min(count, 1 << 16))
    per_chunk = max(1, min(count, 1 << 16))
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as new:
        if part not in old.namelist():
            sys.exit(source + " has no part " + part)
        for item in old.infolist():
            if item.filename != part:
                new.writestr(item, old.read(item.filename))
                continue
            with new.open(part, "w", force_zip64=True) as out:
                out.write(head.encode("utf-8"))
                left = count
                while left >= per_chunk:
                    out.write(chunk)
                    left -= per_chunk
                out.write(filler.encode("utf-8") * left)
                out.write(tail.encode("utf-8"))


if __name__ == "__main__":
    main()
