#!/usr/bin/env python3
"""Adjusts clang-tidy's exported naming fixes before they are applied (apply-naming.sh).

  naming-plan.py <fixes-dir> <repo-root> <overrides-file>

Rewrites the fixes in place, adds fixes/qualify.yaml, and prints the renames,
"kind old new" a line. Fails, changing nothing, when a function or method would take the
name of a type: such a rename needs an entry in the overrides file.
"""
import glob
import os
import re
import sys

import yaml  # python3-yaml, which clang-tidy's own scripts need too

Loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
Dumper = getattr(yaml, "CSafeDumper", yaml.SafeDumper)

# C library functions that code calls unqualified; a method renamed to one of these names
# would catch those calls inside its class.
C_FUNCTIONS = {"close", "open", "read", "write", "remove", "rename", "stat", "unlink",
               "fsync", "abort", "exit", "kill", "wait", "poll", "select", "pipe", "signal",
               "sleep", "truncate", "sync", "link", "access", "dup", "free", "time"}

MESSAGE = re.compile(r"invalid case style for ([a-z ]+) '(\w+)'")


def own_files(root):
    for folder in ("src", "tests", "bench"):
        for path in glob.glob(f"{root}/{folder}/**/*", recursive=True):
            if path.endswith((".h", ".cpp")):
                yield path


def main():
    fixes_dir, root, overrides_path = sys.argv[1:4]
    overrides = {}
    for line in open(overrides_path):
        line = line.split("#")[0].split()
        if len(line) == 2:
            overrides[line[0]] = line[1]

    documents = {}
    renames = set()
    offsets = {}  # file -> offsets clang-tidy renames
    for path in sorted(glob.glob(fixes_dir + "/*.yaml")):
        doc = yaml.load(open(path), Loader=Loader)
        documents[path] = doc
        for diag in doc.get("Diagnostics") or []:
            message = diag["DiagnosticMessage"]
            m = MESSAGE.search(message["Message"])
            if not m or not message.get("Replacements"):
                continue
            kind, old = m.group(1).replace(" ", "_"), m.group(2)
            new = message["Replacements"][0]["ReplacementText"]
            if old in overrides:
                new = overrides[old]
            elif kind == "enum_constant" and re.match(r"^k[A-Z]", old):
                new = old[1:]
            for r in message["Replacements"]:
                r["ReplacementText"] = new
                offsets.setdefault(r["FilePath"], {})[r["Offset"]] = new
            renames.add((kind, old, new))

    texts = {path: open(path).read() for path in own_files(root)}

    # A type in a header may meet the rename anywhere; one in a .cpp only in that file.
    type_decl = re.compile(r"\b(?:class|struct|union|enum(?:\s+class)?|using)\s+([A-Z]\w*)\b(?!\s*;)")
    shared_types = set()
    for path, text in texts.items():
        if path.endswith(".h"):
            shared_types.update(type_decl.findall(text))
    clashes = set()
    for path, text in texts.items():
        local = set() if path.endswith(".h") else set(type_decl.findall(text))
        for new in set(offsets.get(path, {}).values()):
            if new in shared_types or new in local:
                clashes.add(next((o, n) for k, o, n in renames
                                 if n == new and k in ("function", "method")))
    clashes = sorted(clashes)
    if clashes:
        for old, new in clashes:
            print(f"apply-naming: {old} -> {new} would take a type's name; "
                  f"add '{old} <name>' to {overrides_path}", file=sys.stderr)
        sys.exit(1)

    hiding = {new for kind, old, new in renames if kind == "method" and new in C_FUNCTIONS}
    qualify = []
    if hiding:
        # A call with arguments, in a file where a method gets that name.
        call = re.compile(r"(?:^|(?<=[(,=!&|?;{}]))(\s*(?:return\s+)?)(" + "|".join(hiding) +
                          r")\s*\(\s*[^)\s]", re.M)
        for path, text in texts.items():
            renamed_here = offsets.get(path, {})
            for m in call.finditer(text):
                start, name = m.start(2), m.group(2)
                # ...and that declares no function of that name of its own
                own = re.search(r"^\s*[\w:<>*&][\w:<>*&, ]*\s" + name + r"\s*\(", text, re.M)
                if start not in renamed_here and name in renamed_here.values() and not own:
                    qualify.append({"FilePath": path, "Offset": start, "Length": 0,
                                    "ReplacementText": "::"})
    for path, doc in documents.items():
        with open(path, "w") as out:
            yaml.dump(doc, out, Dumper=Dumper, default_flow_style=False, sort_keys=False)
    if qualify:
        doc = {"MainSourceFile": "", "Diagnostics": [{
            "DiagnosticName": "apply-naming-qualify", "Level": "Warning",
            "DiagnosticMessage": {"Message": "qualify a C function call", "FilePath": "",
                                  "FileOffset": 0, "Replacements": qualify}}]}
        with open(os.path.join(fixes_dir, "qualify.yaml"), "w") as out:
            yaml.dump(doc, out, Dumper=Dumper, default_flow_style=False, sort_keys=False)

    for kind, old, new in sorted(renames):
        print(kind, old, new)


if __name__ == "__main__":
    main()
