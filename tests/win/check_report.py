"""The report that the Windows build wrote under Wine, read back as text.

check_report.py PDF EXPECTED OPERATOR: the PDF's text (pdftotext -layout, a
table row on one line) holds each line of EXPECTED: its tab-separated parts in
that order on one line (the identity, the serial number, the operator, each
changed key with its values as found and as left). The operator's line names
OPERATOR, the user the script ran the program as, and the limit as left is
written with the German decimal comma of the interface language.
"""
import re
import subprocess
import sys

pdf, expected_path, operator = sys.argv[1:4]
text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True).stdout.decode("utf-8")
lines = text.splitlines()
expected = [l.split("\t") for l in open(expected_path, encoding="utf-8").read().splitlines() if l]
assert len(expected) >= 5, expected


def in_order(line, parts):
    # Without blanks: pdftotext may split a word of a table cell ("L aser")
    # where the font under Wine spaces its letters differently.
    line = "".join(line.split())
    at = 0
    for p in ("".join(p.split()) for p in parts):
        at = line.find(p, at)
        if at < 0:
            return False
        at += len(p)
    return True


failed = []
for parts in expected:
    if not any(in_order(l, parts) for l in lines):
        failed.append(parts)
if not any(in_order(l, [expected[2][0], operator]) for l in lines):
    failed.append(["operator", operator])
limit = next((l for l in lines if "GTEMP/TEC1MIN" in l), "")
if not re.search(r"\b\d+,5\b", limit):
    failed.append(["decimal comma", limit])
if failed:
    print("check_report: not found in the PDF's text:", failed, file=sys.stderr)
    print(text, file=sys.stderr)
    sys.exit(1)
