"""What the build-time generators share: their command line, their tables and the files they
write.

A generator runs as `<generator> ARGUMENTS... [--list]`: with --list it prints the sources it
would write (for CMake), without it writes them. A table has one row a line; "#" starts a
comment.
"""

import os
import sys


def arguments(count, usage):
    """The generator's positional arguments (exactly `count`) and whether --list was given."""
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != count:
        sys.exit(usage)
    return args, "--list" in sys.argv


def table_rows(path):
    """The rows of a table as (line number, words), comments and empty lines left out."""
    with open(path, encoding="utf-8") as table:
        for number, text in enumerate(table, 1):
            words = text.split("#", 1)[0].split()
            if words:
                yield number, words


def first_repeated(keys):
    """The first key that comes more than once, or None."""
    seen = set()
    for key in keys:
        if key in seen:
            return key
        seen.add(key)
    return None


def write_if_changed(path, text):
    """Writes the file, unless it holds the text already (so that nothing rebuilds for it)."""
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".tmp", path)
