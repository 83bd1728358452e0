# SPDX-License-Identifier: MIT
"""Builds moire._moire from the generator's own source, src/keystream.cpp,
with the floating-point flags the stream depends on, placed after any
CFLAGS so that no user flag can undo them. The version comes from the
public header, as everywhere else."""
import re
from pathlib import Path

from setuptools import Extension, setup

HERE = Path(__file__).resolve().parent


def generator_flags():
    """The sections of cmake/generator-flags.txt, which CMake reads too."""
    sections, name = {}, None
    for line in (HERE / "cmake" / "generator-flags.txt").read_text().splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            name = line[1:-1]
            sections[name] = []
        elif line.startswith("-") and name:
            sections[name].append(line)
    return sections


def version():
    header = (HERE / "include" / "moire" / "keystream.h").read_text()
    return re.search(r'#define MOIRE_VERSION_STRING "([^"]+)"', header).group(1)


FLAGS = generator_flags()

extension = Extension(
    "moire._moire",
    sources=["python/_moire.cpp", "src/keystream.cpp"],
    include_dirs=["include"],
    language="c++",
    extra_compile_args=["-std=c++17", "-fvisibility=hidden", *FLAGS["float"],
                        *FLAGS["generator"]],
    extra_link_args=[*FLAGS["link"], "-Wl,--version-script=python/_moire.map", "-lm"],
    depends=["include/moire/keystream.h", "python/_moire.map", "cmake/generator-flags.txt",
             "src/fp_mode.h", "src/lanes_scalar.h", "src/lanes_sse2.h"],
)

setup(version=version(), ext_modules=[extension])
