# SPDX-License-Identifier: MIT
"""Builds moire._moire from the generator's own source, src/keystream.cpp,
with the floating-point flags the stream depends on, placed after any
CFLAGS so that no user flag can undo them. The version comes from the
public header, as everywhere else."""
import re
from pathlib import Path

from setuptools import Extension, setup

HERE = Path(__file__).resolve().parent


def version():
    header = (HERE / "include" / "moire" / "keystream.h").read_text()
    return re.search(r'#define MOIRE_VERSION_STRING "([^"]+)"', header).group(1)


# The same flags as cmake/MoireStrictFloat.cmake gives the library.
STRICT_FLOAT = ["-fno-fast-math", "-fno-unsafe-math-optimizations", "-ffp-contract=off"]

extension = Extension(
    "moire._moire",
    sources=["python/_moire.cpp", "src/keystream.cpp"],
    include_dirs=["include"],
    language="c++",
    extra_compile_args=["-std=c++17", "-fvisibility=hidden", "-fno-exceptions", "-fno-rtti",
                        "-fno-math-errno", *STRICT_FLOAT],
    extra_link_args=["-fno-fast-math", "-Wl,--version-script=python/_moire.map", "-lm"],
    depends=["include/moire/keystream.h", "python/_moire.map"],
)

setup(version=version(), ext_modules=[extension])
