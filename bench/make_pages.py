#!/usr/bin/env python3
"""Writes the pages of the page-processing benchmark: dictionary-site pages of about 10 KB,
100 KB and 1 MB (head with styles and scripts, navigation, result blocks with tables, lists,
inline markup, Chinese and English text, footer). Deterministic: the same files every run.

usage: make_pages.py OUTPUT_DIR
"""
import os
import random
import sys

WORDS_EN = ("hello world translate dictionary example sentence computer book water friend "
            "learn language time love apple school music weather word good").split()
WORDS_ZH = list("你好世界翻译词典例句电脑书水朋友学习语言时间爱苹果学校音乐天气单词好的")

HEAD = """<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>{title} - 在线词典</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="stylesheet" href="/static/site.css">
<style>
body {{ font: 14px/1.5 Arial, "Microsoft YaHei", sans-serif; margin: 0; }}
.nav li {{ display: inline-block; margin-right: 12px; }}
.result .pos {{ color: #888; font-style: italic; }}
table.ex td {{ padding: 2px 6px; border-bottom: 1px solid #eee; }}
</style>
<script>
var _hmt = _hmt || []; (function() {{ var hm = document.createElement("script");
hm.src = "/static/stat.js?v=3"; var s = document.getElementsByTagName("script")[0];
s.parentNode.insertBefore(hm, s); }})();
</script>
</head>
<body>
<div id="top"><a href="/" class="logo">在线词典</a>
<form class="search" action="/search"><input name="q" value="{title}"><button>查询</button></form>
<ul class="nav"><li><a href="/">首页</a></li><li><a href="/dict">词典</a></li>
<li><a href="/fanyi">翻译</a></li><li><a href="/sent">例句</a></li><li><a href="/app">客户端</a></li></ul>
</div>
<div id="main">
"""

TAIL = """</div>
<div id="footer"><p>&copy; 2024 在线词典 &nbsp;|&nbsp; <a href="/about">关于我们</a> &nbsp;|&nbsp;
<a href="/help">帮助</a></p><script>window.__INITIAL__ = {{"q": "{title}", "n": {n}}};</script></div>
</body></html>
"""


def sentence(rng, chinese):
    if chinese:
        return "".join(rng.choice(WORDS_ZH) for _ in range(rng.randint(8, 24))) + "。"
    words = [rng.choice(WORDS_EN) for _ in range(rng.randint(6, 16))]
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


def block(rng, n):
    word = rng.choice(WORDS_EN)
    parts = [f'<div class="result" id="r{n}"><h2 class="keyword">{word}</h2>',
             f'<div class="prons"><span>英 [{word}]</span> <span>美 [{word}]</span></div>',
             '<ul class="base">']
    for _ in range(rng.randint(2, 4)):
        parts.append(f'<li><span class="pos">{rng.choice(["n.", "v.", "adj.", "int."])}</span>'
                     f'<span class="def">{sentence(rng, True)}</span></li>')
    parts.append('</ul><table class="ex"><tbody>')
    for k in range(rng.randint(3, 6)):
        parts.append(f'<tr class="e"><td>{k + 1}. {sentence(rng, False).replace(word, "<b>" + word + "</b>", 1)}</td></tr>'
                     f'<tr class="c"><td>{sentence(rng, True)}</td></tr>')
    parts.append('</tbody></table><p class="more"><a href="#">更多例句 &raquo;</a> '
                 f'<!-- block {n} --></p></div>\n')
    return "".join(parts)


def page(size, seed):
    rng = random.Random(seed)
    title = rng.choice(WORDS_EN)
    body, n = [], 0
    length = len(HEAD.encode()) + len(TAIL.encode()) + 64
    while length < size:
        b = block(rng, n)
        body.append(b)
        length += len(b.encode())
        n += 1
    return (HEAD.format(title=title) + "".join(body) + TAIL.format(title=title, n=n)).encode()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, size in (("page-10k.html", 10_000), ("page-100k.html", 100_000),
                       ("page-1m.html", 1_000_000)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(page(size, seed=size))


if __name__ == "__main__":
    main()
