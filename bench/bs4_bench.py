#!/usr/bin/env python3
"""The page-processing benchmark in Python for comparison: BeautifulSoup parses each page (bytes,
so decoding is included) and takes the text of its body. Prints "parser file bytes MB/s" lines.

usage: bs4_bench.py PAGE...
"""
import sys
import time

from bs4 import BeautifulSoup


def parsers():
    yield "html.parser"
    try:
        import lxml  # noqa: F401
        yield "lxml"
    except ImportError:
        pass


def measure(data, parser):
    runs, start = 0, time.perf_counter()
    while True:
        soup = BeautifulSoup(data, parser)
        text = soup.body.get_text()
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= 1.0 and runs >= 3:
            break
    assert text
    return len(data) * runs / elapsed / 1e6


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        for parser in parsers():
            print(f"{parser} {path} {len(data)} {measure(data, parser):.2f}", flush=True)


if __name__ == "__main__":
    main()
