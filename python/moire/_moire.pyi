# SPDX-License-Identifier: MIT
# Every argument may be given by position or by name. WriteableBuffer is
# typeshed's name for a writable buffer (collections.abc.Buffer from
# Python 3.12 on); the runtime further asks for bytes, format 'B', 'b'
# or 'c'.
from typing import List, SupportsFloat, SupportsIndex, Tuple, Union

from _typeshed import WriteableBuffer

__version__: str

def keystream(length: SupportsIndex, phase_word: SupportsIndex,
              angle: Union[SupportsFloat, SupportsIndex]) -> Tuple[bytes, float]: ...
def keystream_into(buffer: WriteableBuffer, phase_word: SupportsIndex,
                   angle: Union[SupportsFloat, SupportsIndex]) -> float: ...
def certify(length: SupportsIndex, phase_word: SupportsIndex,
            angle: Union[SupportsFloat, SupportsIndex],
            ulps: SupportsIndex = ...) -> List[Tuple[int, float, float]]: ...
