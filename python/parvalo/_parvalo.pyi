from os import PathLike
from typing import Literal, Sequence, TypedDict

import numpy as np
import numpy.typing as npt

__version__: str

Channel = Literal["luminosity", "red", "green", "blue"]
Image = npt.NDArray[np.uint8]
Path = str | bytes | PathLike[str] | PathLike[bytes]

class ClusteringSummary(TypedDict):
    seed_time: int
    clusters: int
    passes: int
    converged: bool

class Objects(TypedDict):
    id: npt.NDArray[np.uint32]
    colour: npt.NDArray[np.uint32]
    pixels: npt.NDArray[np.uint64]
    left: npt.NDArray[np.int32]
    top: npt.NDArray[np.int32]
    width: npt.NDArray[np.int32]
    height: npt.NDArray[np.int32]
    centroid_x: npt.NDArray[np.float64]
    centroid_y: npt.NDArray[np.float64]

class RegionStatistic(TypedDict):
    colour: str
    low: int
    high: int
    pixels: int
    percent: float

def read(path: Path) -> Image: ...
def write(path: Path, image: npt.ArrayLike) -> None: ...
def histogram(image: npt.ArrayLike, channel: Channel = "luminosity") -> npt.NDArray[np.uint64]: ...
def suggest_thresholds(image: npt.ArrayLike, bands: int, channel: Channel = "luminosity") -> list[int]: ...
def threshold(
    image: npt.ArrayLike,
    thresholds: Sequence[int] | str | None = None,
    channel: Channel = "luminosity",
    bands: int | None = None,
    out: Image | None = None,
) -> Image: ...
def cluster(
    image: npt.ArrayLike,
    clusters: int,
    tolerance: int = 10,
    channel: Channel = "luminosity",
    seed_time: int | None = None,
    max_passes: int | None = None,
) -> tuple[Image, ClusteringSummary]: ...
def region_stats(source: npt.ArrayLike, result: npt.ArrayLike, channel: Channel = "luminosity") -> list[RegionStatistic]: ...
def objects(result: npt.ArrayLike, connectivity: Literal[4, 8] = 8, min_pixels: int = 1) -> Objects: ...
def colour_labels(
    source: npt.ArrayLike, result: npt.ArrayLike, channel: Channel = "luminosity"
) -> npt.NDArray[np.uint8] | npt.NDArray[np.uint16]: ...
def object_labels(result: npt.ArrayLike, connectivity: Literal[4, 8] = 8) -> npt.NDArray[np.uint32]: ...
def set_threads(count: int) -> int: ...
def threads() -> int: ...
