#!/usr/bin/env python3
"""Checks the Debian package lists of scripts/ against each other and
against what a set-up from one of them is used for.

    check_packages.py superset BIG SMALL
        Every package of the list SMALL is on the list BIG.

    check_packages.py covers LIST --ours DIR [--build BUILD_DIR]... [--programs FILE]
        Every file that the configured and built CMake trees BUILD_DIR took
        from the system, and every program named in FILE (one absolute path
        a line), belongs to a package that LIST brings to a fresh Debian 12:
        a package of LIST, of the minimal system (Essential or Priority
        required), or one they depend on. A tree's files are those CMake
        found (the cache's file and directory entries, a package's *_DIR
        among them), the headers the compiler read (Ninja's dependency log)
        and every absolute file path of its build commands (compilers, tools
        and libraries). Files under DIR are the project's own and are left
        out. Each file is resolved to its package with dpkg, so no table of
        CMake names has to be kept; a path is taken as it is first, then
        with /usr merged or not, then through its symbolic links, so that
        the owner of a library's .so link (the -dev package) counts rather
        than that of the file it leads to.

A list has one package a line; '#' starts a comment. Exit status 0 when the
check holds, 1 with the reasons on standard error when it does not, 2 for a
wrong command line, 77 when it cannot be made here (no dpkg).
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys


def read_list(path):
    packages = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                packages.append(line)
    return packages


def superset(big, small):
    missing = [p for p in read_list(small) if p not in set(read_list(big))]
    for package in missing:
        print(f"{small}: {package} is not on {big}, which lists everything", file=sys.stderr)
    return 1 if missing else 0


# ---- what a list brings ----------------------------------------------------


def installed_packages():
    """name -> (essential or required, [[alternative, ...], ...] of Pre-Depends and Depends, provides)"""
    fields = "${Package}\t${db:Status-Abbrev}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f", fields], check=True, capture_output=True, text=True).stdout
    packages = {}
    for line in out.splitlines():
        name, status, essential, priority, provides, depends = line.split("\t")
        if not status.startswith("ii"):
            continue
        base = essential == "yes" or priority == "required"
        packages[name] = (base, parse_relations(depends), [alt[0] for alt in parse_relations(provides)])
    return packages


def parse_relations(text):
    """'a (>= 1) | b:any, c [amd64]' -> [['a', 'b'], ['c']]"""
    clauses = []
    for clause in text.split(","):
        names = []
        for alternative in clause.split("|"):
            alternative = re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", alternative).strip()
            if alternative:
                names.append(alternative.split(":", 1)[0])
        if names:
            clauses.append(names)
    return clauses


def brought_by(listed, packages):
    """The installed packages that installing `listed` on a minimal system
    leaves installed: the list, the minimal system and their dependencies,
    each dependency by the first of its alternatives that is installed here
    (by name or as a provided virtual package), as apt would choose it."""
    providers = {}
    for name, (_, _, provides) in packages.items():
        for virtual in provides:
            providers.setdefault(virtual, []).append(name)
    todo = [name for name, (base, _, _) in packages.items() if base] + list(listed)
    brought = set()
    while todo:
        name = todo.pop()
        if name in brought or name not in packages:
            continue
        brought.add(name)
        for alternatives in packages[name][1]:
            for alternative in alternatives:
                if alternative in packages:
                    todo.append(alternative)
                    break
                if alternative in providers:
                    todo.extend(providers[alternative])
                    break
    return brought


# ---- what a build used -----------------------------------------------------


def under(path, directory):
    return path == directory or path.startswith(directory.rstrip("/") + "/")


def used_paths(ours, build_dirs, program_lists):
    """path -> how it came to be used"""
    used = {}

    def add(path, how):
        path = os.path.normpath(path)
        if (os.path.isabs(path) and os.path.exists(path) and not under(path, ours)
                and not under(os.path.realpath(path), ours)):
            used.setdefault(path, how)

    ninja = shutil.which("ninja") or "ninja"
    for build_dir in build_dirs:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                match = re.match(r"([A-Za-z0-9_.+-]+):(FILEPATH|PATH)=(.*)$", line.rstrip("\n"))
                if match:
                    add(match.group(3), f"CMake's {match.group(1)} in {build_dir}")

        deps = subprocess.run([ninja, "-C", build_dir, "-t", "deps"], check=True, capture_output=True, text=True)
        target = None
        for line in deps.stdout.splitlines():
            if line and not line[0].isspace():
                target = line.split(":", 1)[0]
            elif line.strip():
                add(line.strip(), f"a header of {build_dir}/{target}")

        commands = subprocess.run([ninja, "-C", build_dir, "-t", "commands"], check=True, capture_output=True, text=True)
        for line in commands.stdout.splitlines():
            try:
                tokens = shlex.split(line)
            except ValueError:
                tokens = line.split()
            for token in tokens:
                if token.startswith("/") and os.path.isfile(token):
                    add(token, f"a build command of {build_dir}")

    for program_list in program_lists:
        with open(program_list, encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    add(line.strip(), "a program the commands ran")
    return used


def usr_alias(path):
    """The other name of a path under Debian 12's merged /usr."""
    for top in ("/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"):
        if under(path, top):
            return "/usr" + path
        if under(path, "/usr" + top):
            return path[len("/usr"):]
    return None


def owners(paths):
    """path -> set of packages that ship it, for the paths dpkg knows"""
    found = {}
    paths = list(paths)
    for start in range(0, len(paths), 500):
        result = subprocess.run(["dpkg-query", "-S", *paths[start:start + 500]], capture_output=True, text=True)
        for line in result.stdout.splitlines():
            if line.startswith("diversion by "):
                continue
            names, _, path = line.partition(": ")
            found.setdefault(path, set()).update(n.strip().split(":", 1)[0] for n in names.split(","))
    return found


def covers(list_path, ours, build_dirs, program_lists):
    if shutil.which("dpkg-query") is None:
        print("check_packages: no dpkg-query here, so no package owns a file", file=sys.stderr)
        return 77
    used = used_paths(os.path.realpath(ours), build_dirs, program_lists)

    # Each path under its names, in the order they are tried.
    names = {}
    for path in used:
        tried = [path, usr_alias(path), os.path.realpath(path), usr_alias(os.path.realpath(path))]
        names[path] = [n for i, n in enumerate(tried) if n and n not in tried[:i]]
    owned = owners({n for ns in names.values() for n in ns})

    packages = installed_packages()
    listed = read_list(list_path)
    brought = brought_by(listed, packages)

    lacking = {}  # package -> [(path, how)]
    for path, how in sorted(used.items()):
        for name in names[path]:
            if name in owned:
                if not owned[name] & brought:
                    for package in sorted(owned[name]):
                        lacking.setdefault(package, []).append((path, how))
                break
    for package, uses in sorted(lacking.items()):
        print(f"{list_path}: does not bring {package}, whose files were used:", file=sys.stderr)
        for path, how in uses[:5]:
            print(f"    {path} ({how})", file=sys.stderr)
        if len(uses) > 5:
            print(f"    and {len(uses) - 5} more", file=sys.stderr)
    return 1 if lacking else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    superset_parser = commands.add_parser("superset")
    superset_parser.add_argument("big")
    superset_parser.add_argument("small")
    covers_parser = commands.add_parser("covers")
    covers_parser.add_argument("list")
    covers_parser.add_argument("--ours", required=True)
    covers_parser.add_argument("--build", action="append", default=[])
    covers_parser.add_argument("--programs", action="append", default=[])
    args = parser.parse_args()
    if args.command == "superset":
        return superset(args.big, args.small)
    return covers(args.list, args.ours, args.build, args.programs)


if __name__ == "__main__":
    sys.exit(main())
