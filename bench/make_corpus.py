#!/usr/bin/env python3
"""Writes the fixed benchmark corpus: many small files, some medium ones and one large one, a mix of
text, structured binary data and incompressible bytes. The same seed gives the same bytes every run.

    make_corpus.py ROOT [SCALE]             the corpus
    make_corpus.py --singles ROOT [SCALE]   single files of 8 and 16 MiB (times SCALE) of text, binary
                                            records and mixed content: ROOT/KIND-SIZE.bin"""
import os
import random
import sys

WORDS = ("zubri archive packed stream folder entry record header dictionary window encoder decoder "
         "文件 压缩 解包 目录 进度 the of and to in is that for it as with was on be at by this").split()


def text(rng, size):
    out = bytearray()
    while len(out) < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + "\n"
        out += line.encode("utf-8")
    return bytes(out[:size])


def binary(rng, size):
    out = bytearray()
    counter = rng.randint(0, 1 << 20)
    while len(out) < size:
        counter += rng.randint(1, 9)
        out += counter.to_bytes(4, "little") + rng.choice([b"\x00\x00", b"\x01\x00", b"\xff\xff"])
        out += bytes(rng.randint(0, 3) for _ in range(6))
    return bytes(out[:size])


def noise(rng, size):
    return rng.randbytes(size)


def mixed(rng, size):
    out = bytearray()
    makers = (text, binary, noise)
    while len(out) < size:
        out += rng.choice(makers)(rng, min(size - len(out), rng.randint(64 << 10, 1 << 20)))
    return bytes(out)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


SINGLE_KINDS = (("text", text), ("binary", binary), ("mixed", mixed))
SINGLE_MIB = (8, 16)


def singles(root, scale):
    for mib in SINGLE_MIB:
        for number, (kind, maker) in enumerate(SINGLE_KINDS):
            rng = random.Random(20261216 + 100 * mib + number)
            write(f"{root}/{kind}-{mib}.bin", maker(rng, int((mib << 20) * scale)))


def main():
    if sys.argv[1] == "--singles":
        singles(sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 1.0)
        return
    root = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    rng = random.Random(20261215)
    for i in range(int(2000 * scale)):
        maker = (text, text, binary, noise)[i % 4]
        write(f"{root}/small/{i // 100:02d}/file{i:04d}.dat", maker(rng, rng.randint(512, 16 << 10)))
    for i in range(int(16 * scale)):
        maker = (text, binary, noise, mixed)[i % 4]
        write(f"{root}/medium/part{i:02d}.bin", maker(rng, rng.randint(1 << 20, 4 << 20)))
    write(f"{root}/large/large.bin", mixed(rng, int((48 << 20) * scale)))


if __name__ == "__main__":
    main()
