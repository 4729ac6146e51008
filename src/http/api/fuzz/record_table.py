#!/usr/bin/env python3
"""Writes the list of generated API records, one X(Name) a line, for the records harness."""
import re
import sys

names = re.findall(r"^void Decode\(const nlohmann::ordered_json& value, (\w+)& out\);",
                   open(sys.argv[1]).read(), re.M)
with open(sys.argv[2], "w") as out:
    out.write("".join(f"X({n})\n" for n in names))
