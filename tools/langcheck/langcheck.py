#!/usr/bin/env python3
"""Checks the language folders before they ship.

Both catalogues (QelmLang.txt, UTF-8) must hold the same numbers, sorted, each
once, with the same placeholders in the same order; both Language.ini files
must be Windows-1250 with CR LF line ends and hold the same keys, each once,
with the same placeholders. Usage: langcheck.py [lang folder]
"""
import re
import sys
from pathlib import Path

LANGUAGES = ("english", "poland")
PLACEHOLDER = re.compile(r"%%|%[1-9]|%[-0.]*[0-9]*[sdiuxXfgen]")
POLISH_LETTERS = set("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ")


def placeholders(text):
    return [p for p in PLACEHOLDER.findall(text) if p != "%%"]


def read_catalogue(path, errors):
    texts = {}
    previous = -1
    raw = path.read_bytes()
    try:
        content = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        errors.append(f"{path}: not UTF-8 ({e})")
        return texts
    if "\r" in content:
        errors.append(f"{path}: CR in a line end")
    for n, line in enumerate(content.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        number, sep, text = line.partition("=")
        if not sep or not number.strip().isdigit():
            errors.append(f"{path}:{n}: not number=text: {line!r}")
            continue
        number = int(number)
        if number in texts:
            errors.append(f"{path}:{n}: {number} twice")
        if number < previous:
            errors.append(f"{path}:{n}: {number} out of order")
        previous = number
        if not text.strip():
            errors.append(f"{path}:{n}: {number} is empty")
        texts[number] = text
    return texts


def read_ini(path, errors):
    keys = {}
    raw = path.read_bytes()
    if raw.replace(b"\r\n", b"").count(b"\n") or raw.replace(b"\r\n", b"").count(b"\r"):
        errors.append(f"{path}: line ends other than CR LF")
    try:
        content = raw.decode("cp1250")
    except UnicodeDecodeError as e:
        errors.append(f"{path}: not Windows-1250 ({e})")
        return keys
    section = None
    for n, line in enumerate(content.split("\r\n"), 1):
        stripped = line.strip()
        if not stripped or stripped.startswith(";"):
            continue
        if stripped.startswith("["):
            section = stripped
            continue
        key, sep, value = line.partition("=")
        key = key.strip()
        if section is None or section.lower() != "[language]":
            errors.append(f"{path}:{n}: key outside [Language]")
        if not sep or not re.fullmatch(r"L\d+", key):
            errors.append(f"{path}:{n}: not L<number>=text: {line!r}")
            continue
        if key.upper() in keys:
            errors.append(f"{path}:{n}: {key} twice")
        keys[key.upper()] = value.strip()
    return keys


def compare(kind, by_language, errors):
    ea, eb = by_language[LANGUAGES[0]], by_language[LANGUAGES[1]]
    for k in sorted(set(ea) ^ set(eb), key=str):
        where = LANGUAGES[0] if k in ea else LANGUAGES[1]
        errors.append(f"{kind} {k}: only in {where}")
    for k in sorted(set(ea) & set(eb), key=str):
        if placeholders(ea[k]) != placeholders(eb[k]):
            errors.append(f"{kind} {k}: placeholders differ: {ea[k]!r} / {eb[k]!r}")


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "lang"
    errors = []
    catalogues = {lang: read_catalogue(root / lang / "QelmLang.txt", errors) for lang in LANGUAGES}
    inis = {lang: read_ini(root / lang / "Language.ini", errors) for lang in LANGUAGES}
    compare("text", catalogues, errors)
    compare("key", inis, errors)
    polish = "".join(catalogues["poland"].values()) + "".join(inis["poland"].values())
    if not POLISH_LETTERS & set(polish):
        errors.append("poland: no Polish letters at all")
    for e in errors:
        print(e)
    print(f"{len(catalogues['english'])} numbered texts, {len(inis['english'])} keys; {len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
