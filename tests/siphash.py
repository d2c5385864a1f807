"""A SipHash-1-3 written out in Python: the reference for the library's hashes on every
interpreter (CPython 3.10 hashes bytes with SipHash-2-4, so its own hash is no reference)."""

MASK = (1 << 64) - 1


def siphash13(data: bytes) -> int:
    """SipHash-1-3 with two zero keys: one compression round a word, three to finish."""
    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & MASK

    def sipround():
        v[0] = (v[0] + v[1]) & MASK; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & MASK; v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & MASK; v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & MASK; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    whole = len(data) - len(data) % 8
    words = [int.from_bytes(data[i:i + 8], "little") for i in range(0, whole, 8)]
    words.append(int.from_bytes(data[whole:], "little") | (len(data) & 0xFF) << 56)
    for m in words:
        v[3] ^= m
        sipround()
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(3):
        sipround()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def as_py_hash(h: int) -> int:
    """A 64-bit hash as the interpreter's signed hash value, where -1 is reserved."""
    h = h - (1 << 64) if h >> 63 else h
    return -2 if h == -1 else h
