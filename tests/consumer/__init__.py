# SPDX-License-Identifier: MIT
"""The outside projects that build against moire; run.py checks them."""
