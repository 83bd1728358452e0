# SPDX-License-Identifier: MIT
"""The interface, build and packaging checks, run as modules from tests/:
python3 -m checks.elf LIBRARY, and so on."""
