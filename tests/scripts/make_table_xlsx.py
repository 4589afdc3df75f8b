#!/usr/bin/env python3
"""Writes a table of placed links as XLSX with openpyxl, a spreadsheet writer that is not ours.

Usage: make_table_xlsx.py OUT.xlsx ROWS.json [BEFORE]
ROWS.json holds a list of rows, each a list of cells: a string, a number, true/false, null (no
cell), or {"date": "YYYY-MM-DD"} for a date cell in a date format, or {"formula": "=...",
"value": ...} for a formula (openpyxl keeps no cached value, so the value is not written).
BEFORE, a comma-separated list of "hidden", "veryHidden" and "chart", puts sheets of those
kinds before the table's sheet, in that order: a hidden or very hidden worksheet that looks like
a table of links itself, or a chart sheet.
"""
import datetime
import json
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference


def main():
    out, rows_file = sys.argv[1], sys.argv[2]
    with open(rows_file, encoding="utf-8") as f:
        rows = json.load(f)
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Ссылки"
    for r, row in enumerate(rows, start=1):
        for c, value in enumerate(row, start=1):
            if value is None:
                continue
            cell = sheet.cell(row=r, column=c)
            if isinstance(value, dict) and "date" in value:
                cell.value = datetime.date.fromisoformat(value["date"])
                cell.number_format = "DD.MM.YYYY"
            else:
                cell.value = value
    # A second sheet, so that "the first sheet" means something.
    other = book.create_sheet("Другой")
    other["A1"] = "Страница"
    other["A2"] = "not-this-sheet.ru"
    before = sys.argv[3].split(",") if len(sys.argv) > 3 and sys.argv[3] else []
    for index, kind in enumerate(before):
        if kind == "chart":
            chart = BarChart()
            chart.add_data(Reference(sheet, min_col=1, min_row=1, max_row=max(1, len(rows))))
            book.create_chartsheet("Диаграмма", index).add_chart(chart)
        else:
            hidden = book.create_sheet("Скрытый " + str(index), index)
            hidden["A1"] = "Страница"
            hidden["A2"] = "hidden-sheet.ru"
            hidden.sheet_state = kind
    book.active = book.worksheets.index(sheet)
    book.save(out)


if __name__ == "__main__":
    main()
