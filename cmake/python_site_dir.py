# SPDX-License-Identifier: MIT
"""Prints where, below PREFIX, this Python looks for packages: the
shortest of its site-packages directories that lies below PREFIX, relative
to it (lib/python3/dist-packages for Debian's Python and PREFIX /usr), or,
where none does, the standard layout lib/pythonX.Y/site-packages.

    python3 python_site_dir.py PREFIX
"""
import os
import site
import sys
import sysconfig

prefix = os.path.realpath(sys.argv[1])
below = []
for d in site.getsitepackages():
    rel = os.path.relpath(os.path.realpath(d), prefix)
    if not rel.startswith(os.pardir):
        below.append(rel)
if below:
    print(min(below, key=lambda r: len(r.split(os.sep))))
else:
    print(os.path.relpath(sysconfig.get_path("platlib", "posix_prefix",
                                             vars={"platbase": prefix, "base": prefix}),
                          prefix))
