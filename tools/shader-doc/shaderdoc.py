#!/usr/bin/env python3
"""Edits the embedded shader set as plain GLSL files.

    shaderdoc.py unpack DOCUMENT FOLDER   writes one .glsl file per program text into FOLDER
    shaderdoc.py pack FOLDER DOCUMENT     writes the files of FOLDER back into DOCUMENT

The shader document (plugins/Tervane/Documents/shaders.json) stays the only copy in the source
tree: unpack into a folder under the build tree, edit, pack, and commit the document.
"""
import json
import pathlib
import sys

SINGLES = ["vertexShader", "nodeltaShader", "nullShader", "thresholdShader", "overlayShader", "panelShader"]
ARRAYS = {"deltaShaders": ("delta", 6), "rasterShaders": ("raster", 4)}


def unpack(document, folder):
    shaders = json.loads(pathlib.Path(document).read_text())["shaders"]
    out = pathlib.Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    for key in SINGLES:
        (out / f"{key}.glsl").write_text(shaders[key])
    for key, (stem, count) in ARRAYS.items():
        for i in range(count):
            (out / f"{stem}{i}.glsl").write_text(shaders[key][i])


def pack(folder, document):
    src = pathlib.Path(folder)
    shaders = {key: (src / f"{key}.glsl").read_text() for key in SINGLES}
    for key, (stem, count) in ARRAYS.items():
        shaders[key] = [(src / f"{stem}{i}.glsl").read_text() for i in range(count)]
    pathlib.Path(document).write_text(json.dumps({"shaders": shaders}, indent=4, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("pack", "unpack"):
        sys.exit(__doc__)
    (pack if sys.argv[1] == "pack" else unpack)(sys.argv[2], sys.argv[3])
