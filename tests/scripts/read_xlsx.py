#!/usr/bin/env python3
"""Reads an XLSX workbook with openpyxl, a reader that is not ours, and prints what it found as
JSON: the sheets in order, and of each its cells (type and value), frozen pane, autofilter,
charts, column widths, cell fills and hyperlinks' targets.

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


def colour(properties):
    """The solid fill's colour of a chart's slice, line or marker, if any."""
    try:
        rgb = properties.solidFill.srgbClr
    except AttributeError:
        return None
    return str(getattr(rgb, "val", rgb)) if rgb is not None else None


def chart(c):
    """A chart's type, its series' fills and lines, its slices' colours, the number format of its
    horizontal axis."""
    out = {"type": type(c).__name__, "series": []}
    for s in c.series:
        gp = s.graphicalProperties
        out["series"].append({
            "points": [colour(p.graphicalProperties) for p in (s.dPt or [])],
            "line": colour(gp.line) if gp is not None and gp.line is not None else None,
            "x": s.xVal.numRef.f if s.xVal is not None and s.xVal.numRef is not None else None,
        })
    try:
        out["x_format"] = c.x_axis.numFmt.formatCode if c.x_axis.numFmt is not None else None
    except AttributeError:
        out["x_format"] = None
    return out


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
            "links": {c.coordinate: c.hyperlink.target for row in ws.iter_rows() for c in row
                      if getattr(c, "hyperlink", None) is not None},
            "chart_details": [chart(c) for c in ws._charts],
            "print": {
                "orientation": ws.page_setup.orientation,
                # An attribute left out is its default: one page.
                "fit_width": 1 if ws.page_setup.fitToWidth is None else ws.page_setup.fitToWidth,
                "fit_height": 1 if ws.page_setup.fitToHeight is None
                else ws.page_setup.fitToHeight,
                "fit": bool(ws.sheet_properties.pageSetUpPr is not None
                            and ws.sheet_properties.pageSetUpPr.fitToPage),
                "area": ws.print_area,
                "title_rows": ws.print_title_rows,
            },
        }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
