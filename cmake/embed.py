#!/usr/bin/env python3
"""Writes an assembler file that .incbin's a list of files and a C++ index over them."""
import argparse
import os


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--name", required=True)
    p.add_argument("--base", required=True)
    p.add_argument("--list", required=True)
    # PREFIX=DIR: a directory whose files are only known when the build runs (a web
    # application's build output); every file below DIR is embedded as PREFIX/<path below DIR>.
    p.add_argument("--dir", action="append", default=[])
    p.add_argument("--asm", required=True)
    p.add_argument("--index", required=True)
    a = p.parse_args()
    with open(a.list, encoding="utf-8") as f:
        listed = [line.strip() for line in f if line.strip()]
    base = os.path.abspath(a.base)
    named = [(os.path.relpath(os.path.abspath(path), base).replace(os.sep, "/"), path)
             for path in listed]
    for spec in a.dir:
        prefix, _, top = spec.partition("=")
        for root, _, names in os.walk(top):
            for n in names:
                path = os.path.join(root, n)
                rel = os.path.relpath(path, top).replace(os.sep, "/")
                named.append((prefix.rstrip("/") + "/" + rel, path))
    named.sort()
    asm = ['.section .rodata']
    idx = ['#include "base/embed.h"', '', 'extern "C" {']
    entries = []
    for i, (rel, path) in enumerate(named):
        sym = f"vorlo_embed_{a.name}_{i}"
        quoted = os.path.abspath(path).replace("\\", "\\\\").replace('"', '\\"')
        asm += [f".global {sym}", f".global {sym}_end", ".balign 16", f"{sym}:",
                f'.incbin "{quoted}"', f"{sym}_end:", ".byte 0"]
        idx.append(f"extern const unsigned char {sym}[];")
        idx.append(f"extern const unsigned char {sym}_end[];")
        entries.append((rel, sym))
    asm.append('.section .note.GNU-stack,"",@progbits')
    idx.append("}")
    idx.append("")
    idx.append("namespace vorlo::embedded {")
    idx.append(f"std::span<const EmbeddedFile> {a.name}() {{")
    idx.append("  static const EmbeddedFile kFiles[] = {")
    for rel, sym in entries:
        esc = rel.replace("\\", "\\\\").replace('"', '\\"')
        idx.append(f'      {{"{esc}", std::string_view(reinterpret_cast<const char*>({sym}), '
                   f'static_cast<size_t>({sym}_end - {sym}))}},')
    if not entries:
        idx.append('      {"", std::string_view()},')
    idx.append("  };")
    n = len(entries)
    idx.append(f"  return std::span<const EmbeddedFile>(kFiles, {n});")
    idx.append("}")
    idx.append("}  // namespace vorlo::embedded")
    for path, lines in ((a.asm, asm), (a.index, idx)):
        text = "\n".join(lines) + "\n"
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
