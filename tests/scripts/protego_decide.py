# Reads a JSON list of {"file": robots.txt text, "address": whole address} from the file named by
# the first argument and prints, a line each, whether Protego (Scrapy's robots.txt reader, not
# ours) lets YandexBot fetch the address: "1" or "0".
import json
import sys

from protego import Protego

for case in json.load(open(sys.argv[1], encoding="utf-8")):
    robots = Protego.parse(case["file"])
    print("1" if robots.can_fetch(case["address"], "YandexBot") else "0")
