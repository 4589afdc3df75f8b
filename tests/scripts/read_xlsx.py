#!/usr/bin/env python3
"""Reads an XLSX workbook with openpyxl, a reader that is not ours, and prints what it found as
JSON: the sheets in order, and of each its cells (type and value), frozen pane, autofilter,
charts, column widths and cell fills.

Usage: read_xlsx.py FILE.xlsx
"""
import datetime
import json
import sys

import openpyxl


def value(v):
    if isinstance(v, (datetime.datetime, datetime.date)):
        return v.isoformat()
    return v


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    out = {"order": book.sheetnames, "sheets": {}}
    for ws in book.worksheets:
        cells, fills = [], {}
        for row in ws.iter_rows():
            cells.append([[c.data_type, value(c.value)] if c.value is not None else None
                          for c in row])
            for c in row:
                if c.fill is not None and c.fill.fill_type == "solid":
                    fills[c.coordinate] = str(c.fill.fgColor.rgb)
        out["sheets"][ws.title] = {
            "cells": cells,
            "freeze": ws.freeze_panes,
            "filter": ws.auto_filter.ref,
            "charts": [type(chart).__name__ for chart in ws._charts],
            "widths": {k: d.width for k, d in ws.column_dimensions.items() if d.width},
            "fills": fills,
        }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
