# SPDX-License-Identifier: MIT
import sys
from typing import SupportsFloat, SupportsIndex, Tuple, Union

if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    from typing_extensions import Buffer

__version__: str

def keystream(length: SupportsIndex, phase_word: SupportsIndex,
              angle: Union[SupportsFloat, SupportsIndex]) -> Tuple[bytes, float]: ...
def keystream_into(buffer: Buffer, phase_word: SupportsIndex,
                   angle: Union[SupportsFloat, SupportsIndex]) -> float: ...
