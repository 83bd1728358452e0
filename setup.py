# SPDX-License-Identifier: MIT
"""Builds moire._moire from the generator's own source, src/keystream.cpp,
and the certificate's, reference/certify.c, with the floating-point flags
the stream depends on, placed after any CFLAGS so that no user flag can
undo them. The version comes from the public header, as everywhere
else."""
import platform
import re
import struct
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent


def target_cpu():
    """The CPU as cmake/generator-flags.txt names it."""
    machine = platform.machine()
    if re.fullmatch(r"i.86|x86", machine) or (machine == "x86_64" and struct.calcsize("P") == 4):
        return "i386"
    return machine


def generator_flags():
    """The sections of cmake/generator-flags.txt, which CMake reads too; a
    section [NAME:CPU] joins [NAME] when building for that CPU."""
    sections, name = {}, None
    for line in (HERE / "cmake" / "generator-flags.txt").read_text().splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            name, _, cpu = line[1:-1].partition(":")
            name = name if cpu in ("", target_cpu()) else None
            sections.setdefault(name, [])
        elif line.startswith("-") and name:
            sections[name].append(line)
    return sections


def version():
    header = (HERE / "include" / "moire" / "keystream.h").read_text()
    return re.search(r'#define MOIRE_VERSION_STRING "([^"]+)"', header).group(1)


FLAGS = generator_flags()
CERTIFICATE = "reference/certify.c"


class BuildExt(build_ext):
    """Compiles the certificate, which is C, on its own: the extension's
    C++ flags are not for it. Its objects join the extension's."""

    def build_extension(self, ext):
        ext.extra_objects = self.compiler.compile(
            [CERTIFICATE], output_dir=self.build_temp, include_dirs=["reference"],
            extra_postargs=["-std=c99", *FLAGS["float"]], depends=ext.depends)
        super().build_extension(ext)


extension = Extension(
    "moire._moire",
    sources=["python/_moire.cpp", "src/keystream.cpp"],
    include_dirs=["include", "reference"],
    language="c++",
    extra_compile_args=["-std=c++17", "-fvisibility=hidden", *FLAGS["float"],
                        *FLAGS["generator"]],
    extra_link_args=[*FLAGS["link"], "-Wl,--version-script=python/_moire.map", "-lm"],
    depends=["include/moire/keystream.h", "python/_moire.map", "cmake/generator-flags.txt",
             "src/fp_mode.h", "src/lanes_scalar.h", "src/lanes_sse2.h", CERTIFICATE,
             "reference/certify.h"],
)

setup(version=version(), ext_modules=[extension], cmdclass={"build_ext": BuildExt})
