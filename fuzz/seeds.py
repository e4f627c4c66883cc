#!/usr/bin/env python3
"""Seeds at the sizes the fuzz targets' code works at, for fuzz/run.sh.

libFuzzer grows inputs a few bytes at a time, so from the small committed seeds the slower
targets never pass 100 to 200 bytes in a run of 30 seconds: no file of several KiB over small
worker chunks, no line of 2550 bytes read through a buffer of 2549, no record crossing an
output buffer of 4096. These seeds start them there. Each is built here, byte by byte, in the layout its target
decodes (see the comment at the top of each fuzz_*.cpp and fuzz_support.h), from a fixed
pseudo-random sequence, so every run starts from the same seeds.

    fuzz/seeds.py DIR    writes DIR/<target>/gen-<name> for every target

No seed is longer than its target's -max_len in fuzz/run.sh (which checks that).
"""
import os
import sys

LINE_LIMIT = 2549  # document::kLineLimit: bytes of text a line keeps
PAGE = 4096


class Rng:
    """xorshift64*: the same numbers on every Python."""

    def __init__(self, seed):
        self.x = seed or 1

    def next(self):
        x = self.x
        x ^= x >> 12
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 27
        self.x = x
        return (x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF

    def below(self, n):
        return (self.next() >> 11) % n

    def pick(self, items):
        return items[self.below(len(items))]


# Fixed-width CP932 data as the program meets it: digits, blanks, letters, the full-width
# digit one (82 50) and the ideographic space (81 40).
WORDS = [b"0123", b"  ", b"KELVAD", b"AB", b"\x82\x50", b"\x81\x40", b"ABC", b"x", b"999",
         b"-1", b"+", b"\x88\x9f", b"\t"]


def text_bytes(rng, n, extra=b""):
    """n bytes of record-like text without LF, CR, NUL or 0xFF."""
    out = bytearray()
    words = WORDS + ([extra] if extra else [])
    while len(out) < n:
        out += rng.pick(words)
    return bytes(out[:n])


def lines_file(rng, size, lengths, ends=(b"\n", b"\r\n"), text=b"", every=0):
    """A file of about `size` bytes: lines whose lengths come from `lengths(rng)`, each ended by
    one of `ends`, with `text` in every `every`-th line."""
    out = bytearray()
    n = 0
    while len(out) < size:
        length = lengths(rng)
        line = bytearray(text_bytes(rng, length))
        if every and text and n % every == 0 and length >= len(text):
            at = rng.below(length - len(text) + 1)
            line[at:at + len(text)] = text
        out += line + rng.pick(ends)
        n += 1
    return bytes(out[:size])


def put(data, at, piece):
    """`data` with `piece` written over it at `at`."""
    data = bytearray(data)
    data[at:at + len(piece)] = piece
    return bytes(data)


# --- The file description of fuzz_support.h (fuzz_input_stream, fuzz_commands) -------------

def describe(parts, max_size):
    """Two length bytes, then literal bytes and runs (value, count): 0xFF v hi lo stands for v
    repeated (hi << 8 | lo) % 8192 times. A literal 0xFF is a run of one."""
    units = bytearray()
    size = 0
    for part in parts:
        if isinstance(part, tuple):
            value, count = part
            size += count
            while count > 0:
                k = min(count, 8191)
                units += bytes([0xFF, value, k >> 8, k & 0xFF])
                count -= k
        else:
            for b in part:
                units += bytes([0xFF, 0xFF, 0, 1]) if b == 0xFF else bytes([b])
            size += len(part)
    # The decoder stops at max_size; the units left over would be read as operations.
    assert size <= max_size, (size, max_size)
    assert len(units) < 1 << 16
    return bytes([len(units) & 0xFF, len(units) >> 8]) + bytes(units)


def decoded(parts):
    out = bytearray()
    for part in parts:
        out += bytes([part[0]]) * part[1] if isinstance(part, tuple) else part
    return bytes(out)


# --- fuzz_input_stream ------------------------------------------------------------------------
# [buffer choice][file description][operations]. Choice % 69: 0-63 a buffer of choice + 1
# bytes, 64 kLineLimit, 65 kLineBufferSize, 66 kLineBufferSize + 1, 67 4096, 68 1 MiB.
# Operations % 9: 0-2 ReadLine, 3 Seek (kind, byte[, byte]), 4 HoldsSameFileAs, 5 Clear,
# 6 Close, 7 Open, 8 Buffered and Skip (pick; 255 takes all).

INPUT_MAX_FILE = 1 << 14
READ = bytes([0])
CLEAR, CLOSE, OPEN, SAME = bytes([5]), bytes([6]), bytes([7]), bytes([4])


def seek_to(offset):
    return bytes([3, 4, offset >> 8, offset & 0xFF])  # kind 4: a 16-bit offset


def seek_end(delta):
    return bytes([3, 2, delta & 0xFF])  # kind 2: the file's size plus a signed byte


def seek_near(delta):
    return bytes([3, 7, delta & 0xFF])  # kind 7: the position plus a signed byte


def bulk(pick):
    return bytes([8, pick])


def input_stream_seeds():
    rng = Rng(0x1A2B)
    seeds = {}

    def seed(name, choice, parts, ops):
        seeds[name] = bytes([choice]) + describe(parts, INPUT_MAX_FILE) + ops

    # Lines of the limit's size and around it, ended by LF, CR LF and CR CR LF, read through
    # buffers of the limit, the line buffer and one more: their ends land on and next to the
    # buffers' borders.
    limit_lines = [(ord("b"), LINE_LIMIT), b"\n", (ord("c"), LINE_LIMIT - 1), b"\r\n",
                   (ord("d"), LINE_LIMIT), b"\r\n", (ord("e"), LINE_LIMIT + 1), b"\n",
                   (ord("f"), LINE_LIMIT + 2), b"\r\r\n", b"short\r\n", b"\n",
                   (ord("g"), 1500), b"\r"]
    ops = (READ * 4 + bulk(255) + bulk(9) + READ * 4 + seek_to(LINE_LIMIT - 1) + READ * 3 +
           seek_to(2 * LINE_LIMIT + 1) + bulk(255) + bulk(255) + READ * 2 + seek_end(-3) +
           READ * 3 + CLEAR + READ + seek_near(-2) + READ + CLOSE + READ + OPEN + READ * 12)
    for choice, name in [(64, "limit_lines_buffer2549"), (65, "limit_lines_buffer2550"),
                         (66, "limit_lines_buffer2551")]:
        seed(name, choice, limit_lines, ops)

    # A CR LF split by each of those borders, twice: the CR as a fill's last byte, the LF as
    # the next one's first.
    for choice, border in [(64, LINE_LIMIT), (65, LINE_LIMIT + 1), (66, LINE_LIMIT + 2)]:
        parts = [(ord("h"), border - 1), b"\r\n", (ord("i"), border - 2), b"\r\n\n",
                 (ord("j"), border), b"\r\n", (ord("k"), 40), b"\n"]
        seed("crlf_at_buffer_%d" % border, choice, parts,
             READ * 3 + bulk(255) + READ * 3 + seek_to(border - 1) + READ * 2 + seek_to(border) +
             READ * 2)

    # Several KiB of varied lines through a 4096-byte buffer, with the line ends that matter
    # just before and at the page borders, read to the end with bulk access between reads.
    body = lines_file(rng, 9000, lambda r: r.pick([0, 1, 2, 10, 37, 80, 121, 200, 400]))
    body = put(body, PAGE - 2, b"\r\n")
    body = put(body, 2 * PAGE - 1, b"\r\n")
    body = put(body, 2 * PAGE + 500, b"\x00\x00\n")
    ops = bytearray()
    for i in range(260):
        ops += READ if i % 7 else bulk(rng.below(256))
        if i == 120:
            ops += seek_to(PAGE - 1) + READ + seek_to(PAGE + 1)
    seed("pages_buffer4096", 67, [body], bytes(ops) + seek_end(0) + READ * 2)

    # A file of exactly two pages: a line of 4095 bytes and LF, one of 4094 and CR LF.
    parts = [(ord("p"), PAGE - 1), b"\n", (ord("q"), PAGE - 2), b"\r\n"]
    seed("two_pages_buffer4096", 67, parts,
         READ * 3 + seek_to(PAGE - 1) + bulk(255) + READ * 2 + seek_end(-1) + READ * 2 + CLEAR +
         seek_to(PAGE) + bulk(0) + READ)

    # The most the target holds (16 KiB) in one 1 MiB buffer: long lines, the last without LF.
    parts = [(ord("x"), 8191), b"\n", (ord("y"), LINE_LIMIT), b"\r\n", b"\r\n",
             (ord("z"), INPUT_MAX_FILE - 8191 - LINE_LIMIT - 5)]
    seed("runs_buffer1M", 68, parts,
         READ * 5 + bytes([3, 6, 1]) + READ + bytes([3, 5, 0]) + CLEAR + seek_to(8190) + READ * 3 +
         bulk(255) + bulk(255) + SAME + READ)

    # Lines of about a buffer of 64 (and of 17): their CR LFs fall on its borders.
    body = lines_file(rng, 3000, lambda r: r.pick([58, 61, 62, 63, 64, 65, 126, 127]),
                      ends=(b"\r\n",))
    seed("short_lines_buffer64", 63, [body], READ * 70 + bulk(255) + READ * 20)
    seed("short_lines_buffer17", 16, [body[:1500]], (READ * 5 + bulk(3)) * 12)
    # One byte at a time: each byte is a read of the file.
    body = lines_file(rng, 700, lambda r: r.pick([0, 1, 5, 30]), ends=(b"\n", b"\r\n", b"\r"))
    seed("bytes_buffer1", 0, [body], READ * 40 + seek_near(-5) + READ * 10)
    # Lines longer than the limit through a buffer of 17, the first one's CR LF split by a
    # border.
    parts = [(ord("L"), 2600), b"\r\n", (ord("M"), 2 * LINE_LIMIT + 3), b"\n", b"end"]
    seed("long_line_buffer17", 16, parts, READ * 4 + seek_to(2598) + READ * 2)
    return seeds


# --- fuzz_output_stream -----------------------------------------------------------------------
# [buffer choice][operations], the write call taking its fault byte from the same bytes each
# time it is called; so these seeds are laid out by simulating the stream's write calls.

OUTPUT_BUFFERS = list(range(64)) + [100, 1000, 4096, 4097, 1 << 16, 1 << 20]
RECORD_BUDGET = 1 << 18
MAX_RECORD = 4096


class OutputSeed:
    """Writes a fuzz_output_stream input while following OutputStream (src/document/
    output_stream.cpp) far enough to know where each write call reads its fault byte."""

    def __init__(self, choice, faults):
        self.data = bytearray([choice])
        self.capacity = OUTPUT_BUFFERS[choice % len(OUTPUT_BUFFERS)]
        self.faults = faults  # called for each write call: the fault bytes to take
        self.buffer = 0
        self.held = True
        self.failed = False
        # Of the output file's descriptor. Not moved back to the last whole record after a
        # failure, so a size limit (fault 15) is only set before the first one after an open.
        self.offset = 0
        self.limit = -1
        self.budget = RECORD_BUDGET

    def length_bytes(self, length):
        if length < 48:
            return bytes([length])
        assert length <= MAX_RECORD
        return bytes([192 + (length >> 8), length & 0xFF])

    def hand(self, size):
        done = 0
        while done < size:
            fault = self.faults(self, size - done)
            kind = fault[0] % 16
            n = size - done
            # A short write reads its second byte only when more than one byte is asked for.
            self.data += fault[:1] if kind in (10, 11) and n == 1 else fault
            if kind in (10, 11) and n > 1:
                n = 1 + fault[1] % (n - 1)
            elif kind == 12:
                continue  # EINTR: called again
            elif kind in (13, 14):
                break
            elif kind == 15:
                self.limit = self.offset + ((fault[1] << 8 | fault[2]) % 8192)
            if self.limit >= 0:
                if self.offset >= self.limit:
                    break  # EFBIG
                n = min(n, self.limit - self.offset)
            done += n
            self.offset += n
        if done < size:
            self.failed = True  # the file is cut back to the last whole record
        return not self.failed

    def flush(self):
        ok = self.hand(self.buffer)
        self.buffer = 0
        return ok

    def take(self, length):
        length = min(length, self.budget - 1)
        self.budget -= length + 1
        return length

    def record(self, length, op=0):
        assert 0 <= op <= 4
        if self.budget <= 1:
            return
        length = self.take(length)
        self.data += bytes([op]) + self.length_bytes(length)
        if not self.held or self.failed:
            self.failed = True
            return
        size = length + 1
        if self.buffer and self.buffer + size > self.capacity and not self.flush():
            return
        self.buffer += size

    def batch(self, lengths):
        assert 1 <= len(lengths) <= 4
        self.data += bytes([5, len(lengths) - 1])
        size = 0
        for length in lengths:
            if self.budget <= 1:
                break
            length = self.take(length)
            self.data += self.length_bytes(length)
            size += length + 1
        if not self.held or self.failed:
            self.failed = True
            return
        if size == 0:
            return
        if self.buffer and self.buffer + size > self.capacity and not self.flush():
            return
        if size >= self.capacity:
            self.hand(size)
            return
        self.buffer += size

    def op_flush(self):
        self.data += bytes([6])
        if self.held:
            self.flush()

    def clear(self):
        self.data += bytes([7])
        self.failed = False

    def close(self):
        self.data += bytes([8])
        if self.held:
            self.flush()
            self.held = False

    def reopen(self, as_input=False):
        self.data += bytes([9, 1 if as_input else 0])
        if self.held or as_input:
            self.failed = True
            return
        self.held, self.failed, self.buffer, self.offset, self.limit = True, False, 0, 0, -1

    def bytes(self):
        return bytes(self.data)


def whole_writes(seed, size):
    return b"\x00"


def output_stream_seeds():
    seeds = {}

    def faulty(rng, rate):
        """Whole writes, and now and then a short one, an EINTR or a full disk."""
        def faults(seed, size):
            roll = rng.below(rate)
            if roll == 0:
                return bytes([10, rng.below(256)])  # short write
            if roll == 1:
                return b"\x0c"  # EINTR
            if roll == 2:
                return b"\x0d"  # ENOSPC
            return bytes([rng.below(10)])  # whole
        return faults

    # Records of the buffer's size and one either side, one at a time and in batches, so that
    # pieces end on the buffer's last byte, fill it exactly and overflow it.
    rng = Rng(0x0B0F)
    for choice, capacity in [(66, 4096), (67, 4097), (65, 1000), (64, 100)]:
        s = OutputSeed(choice, faulty(rng, 40))
        sizes = [capacity - 2, capacity - 1, capacity, min(capacity + 1, MAX_RECORD), 0, 1, 47,
                 capacity // 2, capacity // 3]
        sizes = [min(x, MAX_RECORD) for x in sizes]
        for i in range(160):
            if s.budget < 2 * MAX_RECORD:
                break
            if i % 9 == 4:
                s.batch([rng.pick(sizes) for _ in range(1 + rng.below(4))])
            else:
                s.record(rng.pick(sizes), i % 5)
            if s.failed:
                s.clear()
            if i % 37 == 36:
                s.op_flush()
        s.close()
        s.reopen()
        for _ in range(6):
            s.record(rng.pick(sizes))
        seeds["edges_buffer%d" % capacity] = s.bytes()

    # More than a 64 KiB buffer holds, in records of 4 KiB, then a file-size limit that lands
    # inside a record, then full disks part way through batches.
    s = OutputSeed(68, whole_writes)
    for i in range(20):
        s.record(MAX_RECORD - (i % 3))
    s.op_flush()
    state = {"n": 0}

    def limit_then_whole(seed, size):
        state["n"] += 1
        return bytes([15, 0x1F, 0xFF]) if state["n"] == 1 else b"\x00"

    s.faults = limit_then_whole
    for i in range(10):
        s.record(3000 + i)
    s.op_flush()
    s.clear()
    s.close()
    s.reopen()
    # Short writes of 129 and 193 bytes with an EINTR between them, then a full disk, over and
    # over: each flush stops inside the batch's last record, its first three through whole.
    cycle = [bytes([10, 0x80]), b"\x0c", bytes([10, 0xC0]), b"\x0d"]
    calls = []
    s.faults = lambda seed, size: calls.append(0) or cycle[(len(calls) - 1) % len(cycle)]
    for i in range(12):
        s.batch([100, 0, 47, MAX_RECORD])
        if i % 3 == 2:
            s.op_flush()
        if s.failed:
            s.clear()
    seeds["past_64k_buffer"] = s.bytes()

    # The whole record budget through a 1 MiB buffer, flushed once.
    s = OutputSeed(69, whole_writes)
    while s.budget > MAX_RECORD + 1:
        s.record(MAX_RECORD)
    s.record(100)
    s.op_flush()
    seeds["budget_buffer1M"] = s.bytes()

    # Buffers of a few bytes: nearly every record is a write, many of them short.
    rng = Rng(0x0101)
    for choice in (0, 1, 7, 63):
        s = OutputSeed(choice, faulty(rng, 12))
        for i in range(300):
            if i % 11 == 10:
                s.batch([rng.below(48) for _ in range(3)])
            else:
                s.record(rng.pick([0, 1, 2, choice, choice + 1, 47, 300]), i % 5)
            if s.failed and i % 3 == 0:
                s.clear()
        s.close()
        seeds["many_records_buffer%d" % OUTPUT_BUFFERS[choice]] = s.bytes()
    return seeds


# --- fuzz_scan --------------------------------------------------------------------------------
# [buffer, chunk, workers][flags][position][length][text length][text][long line][file].
# Byte 0: buffer kBufferSizes[b % 10], chunk kChunkBytes[b / 10 % 10], workers b / 100.
# Workers take over once a scan is chunk / 2 bytes in with 2 chunks or more left, so a chunk of
# 509 needs a file of about 1.3 KiB, 2551 about 6.4 KiB and 4096 about 10 KiB.

SCAN_BUFFERS = [1, 2, 3, 5, 16, 17, 64, 100, 4096, 1 << 20]
SCAN_CHUNKS = [0, 3, 5, 7, 16, 31, 64, 509, 2551, 4096]
POSITIONAL, EXPORT, NEAR_LIMIT, RECORD_IS_SLICE, RUNS, DISK_FILLS = 1, 2, 4, 32, 64, 128


def limit_flag(n):
    return n << 3  # the write-count limit: 1, 2 or 3


def scan_seed(buffer, chunk, workers, flags, position, length, text, file, long_line=0):
    b0 = SCAN_BUFFERS.index(buffer) + 10 * SCAN_CHUNKS.index(chunk) + 100 * workers
    assert b0 < 256 and len(text) <= 8
    return (bytes([b0, flags, position & 0xFF, length & 0xFF, len(text)]) + text +
            bytes([long_line]) + file)


def scan_runs(parts):
    """The run encoding of flag 64: 0xFF v n is v repeated 16 * n times."""
    out = bytearray()
    for part in parts:
        if isinstance(part, tuple):
            value, count = part
            while count >= 16:
                n = min(count // 16, 255)
                out += bytes([0xFF, value, n])
                count -= 16 * n
            out += bytes([value]) * count
        else:
            assert 0xFF not in part
            out += part
    return bytes(out)


def near_borders(rng, file, chunk, text, count):
    """`file` with `text` written over each of the first `count` chunk borders, starting a few
    bytes before it, and with a line end just before some of the others."""
    for k in range(1, len(file) // chunk):
        at = k * chunk
        if k <= count:
            file = put(file, at - rng.below(len(text) + 1), text)
        elif k % 2:
            file = put(file, at - 1, b"\n")
    return file


def scan_seeds():
    rng = Rng(0x5CA9)
    seeds = {}
    varied = lambda r: r.pick([0, 3, 17, 40, 121, 121, 250, 600])

    # Chunks of 509 over a few KiB: hits placed across the chunk borders, searched anywhere
    # with the automatic worker count and exported with one worker.
    file = lines_file(rng, 6000, varied, text=b"KELVAD", every=9)
    file = near_borders(rng, file, 509, b"KELVAD", 6)
    seeds["chunk509_anywhere"] = scan_seed(4096, 509, 0, 0, 0, 0, b"KELVAD", file)
    seeds["chunk509_export"] = scan_seed(100, 509, 1, EXPORT | limit_flag(3), 0, 0, b"KELVAD",
                                         file)
    seeds["chunk509_disk_fills"] = scan_seed(
        17, 509, 1, EXPORT | RECORD_IS_SLICE | DISK_FILLS | POSITIONAL, 47, 6, b"", file)

    # Chunks of 2551 over 10 KiB with lines of the limit's size around it, the text at their
    # ends (kept, cut off, or past the limit).
    parts = bytearray()
    for n in [LINE_LIMIT - 2, LINE_LIMIT - 1, LINE_LIMIT, LINE_LIMIT + 1]:
        line = bytearray(text_bytes(rng, n))
        line[n - 2:n] = b"AB"
        parts += line + rng.pick([b"\n", b"\r\n"])
    file = bytes(parts) + lines_file(rng, 400, varied, text=b"AB", every=3)
    seeds["chunk2551_limit_lines_export"] = scan_seed(1 << 20, 2551, 1, EXPORT, 0, 0, b"AB", file)
    seeds["chunk2551_limit_lines_search"] = scan_seed(64, 2551, 0, 0, 0, 0, b"AB", file)
    # The slice at the limit: position 2540 + 8, length 3, over the same lines.
    seeds["chunk2551_positional_limit"] = scan_seed(
        4096, 2551, 0, POSITIONAL | NEAR_LIMIT | EXPORT | RECORD_IS_SLICE, 8, 3, b"AB", file)
    # A line past the limit made of the text, inserted in the middle (long line flag).
    file = lines_file(rng, 7000, varied, text=b"xyz", every=5)
    seeds["chunk2551_long_line_flag"] = scan_seed(4096, 2551, 0, 0, 0, 0, b"xyz", file, 0xBF)

    # Chunks of a page over about 12 KiB: with one worker they are mapped.
    file = lines_file(rng, 12000, varied, text=b"\x82\x50", every=7)
    file = near_borders(rng, file, 4096, b"\x82\x50\x82\x50", 2)
    seeds["chunk4096_mapped_export"] = scan_seed(4096, 4096, 1, EXPORT | RECORD_IS_SLICE, 1, 12,
                                                 b"\x82\x50", file)
    seeds["chunk4096_workers_search"] = scan_seed(16, 4096, 0, 0, 0, 0, b"\x82\x50\x82\x50", file)

    # The run encoding: 16 KiB of long lines, their LFs near the chunk and page borders, the
    # text at the limit's column.
    row = [(ord("r"), LINE_LIMIT - 3), b"QZ", b"\n", (ord("s"), 4096 - LINE_LIMIT - 1 - 16),
           b"\r\n", (ord("t"), 16 * 255), b"QZ\n", (ord("u"), 3000), b"\n"]
    file = scan_runs(row * 2)
    seeds["runs_chunk4096_positional"] = scan_seed(
        64, 4096, 1, RUNS | POSITIONAL | NEAR_LIMIT, 7, 2, b"QZ", file)
    seeds["runs_chunk2551_export"] = scan_seed(4096, 2551, 0, RUNS | EXPORT, 0, 0, b"QZ", file)
    seeds["runs_chunk509_export_limit"] = scan_seed(
        100, 509, 1, RUNS | EXPORT | limit_flag(2), 0, 0, b"QZ", file)
    # Line ends only, more than the kernels' byte counters take in one batch (255 blocks of 64),
    # passed over by a search for a text that is not there, in one buffer and on workers.
    file = scan_runs([(0x0A, 16 * 255)] * 5)
    seeds["runs_line_ends_1M"] = scan_seed(1 << 20, 0, 0, RUNS, 0, 0, b"nope", file)
    seeds["runs_line_ends_chunks"] = scan_seed(4096, 2551, 0, RUNS, 0, 0, b"nope", file)

    # Small chunks over a few KiB with two workers, and every line exported.
    file = lines_file(rng, 3000, varied, ends=(b"\n", b"\r\n", b"\r"), text=b"A", every=2)
    seeds["chunk31_every_line"] = scan_seed(17, 31, 2, EXPORT, 0, 0, b"", file)
    seeds["chunk3_search"] = scan_seed(5, 3, 2, 0, 0, 0, b"A", file[:1500])
    seeds["chunk64_positional"] = scan_seed(100, 64, 1, POSITIONAL | EXPORT, 3, 1, b"A", file)
    return seeds


# --- fuzz_commands ----------------------------------------------------------------------------
# [file description][steps]. The workers' chunks are 3 + size % 29 bytes and their count
# 1 + size % 3, from the file's size.

COMMANDS_MAX_FILE = 12 * 1024
PIECES = ["0", "1", "2", "3", "5", "9", "12", "+", "-", " ", "\r\n", "A", "B", "AB", "\x82",
          "\x82\x50", "2549", "2550", "-1", "2147483647", "2147483648", "-2147483648",
          "99999999999"]


def pieces(*items):
    """A text of the steps: kPieces by their text, other bytes as ('byte', b), or a piece of
    the file as ('file', x, n): n bytes from (x << 5) % size."""
    out = bytearray([len(items)])
    assert len(items) < 8
    for item in items:
        if isinstance(item, str):
            out.append(PIECES.index(item))
        elif item[0] == "byte":
            out += bytes([len(PIECES), item[1]])
        else:
            out += bytes([len(PIECES) + 1, item[1], item[2] - 1])
    return bytes(out)


def number(n):
    """The pieces that spell n."""
    items = []
    for c in str(n):
        items.append(c if c in PIECES else ("byte", ord(c)))
    return items


class Steps:
    def __init__(self):
        self.data = bytearray()
        self.count = 0
        self.saves = 0

    def step(self, op, *args, answers=0):
        self.data += bytes([op]) + b"".join(args) + bytes([answers])
        self.count += 1
        assert self.count <= 48

    def cell(self, column, row, *text):  # column 1 position, 2 length; rows 1 to 12
        self.step(0, bytes([(column - 1) | (row - 1) << 1]), pieces(*text))

    def field(self, row, position, length, rank):
        self.cell(1, row, *number(position))
        self.cell(2, row, *number(length))
        self.step(2, bytes([row - 1]), pieces(*number(rank)))

    def see(self, *text):  # the search text
        self.step(3, b"\x00", pieces(*text))

    def search_at(self, position, length):  # Memo9, Memo11
        self.step(3, b"\x01", pieces(*number(position)))
        self.step(3, b"\x02", pieces(*number(length)))

    def write_count(self, *text):  # Memo8
        self.step(3, b"\x03", pieces(*text))

    def open(self):
        self.step(5)

    def next(self):
        self.step(9)

    def back(self):
        self.step(11)

    def top(self):
        self.step(12)

    def search(self):
        self.step(13)

    def snext(self):
        self.step(15)

    def save(self):
        self.step(16)
        self.saves += 1

    def save_again(self):
        self.step(18, b"\x01")  # to the last output, which exists by now

    def disk_room(self, n):
        self.step(20, bytes([n]))


def sized(file, chunk, workers):
    """`file` cut or padded (with blanks before its end) to the nearest size at or under its own
    that gives chunks of `chunk` bytes and `workers` workers."""
    size = len(file)
    while (size % 29, size % 3) != (chunk - 3, workers - 1):
        size -= 1
    return file[:size - 1] + file[-1:]


def commands_seeds():
    rng = Rng(0xC033)
    seeds = {}

    def seed(name, parts, steps):
        seeds[name] = describe(parts, COMMANDS_MAX_FILE) + bytes(steps.data)

    # Fixed-width records of 121 bytes (as examples/sample.txt), about 10 KiB: fields, a
    # search and its next hits, and exports over workers with chunks of a few bytes.
    file = lines_file(rng, 10000, lambda r: 121, ends=(b"\r\n",), text=b"KELVAD", every=4)
    file = sized(file, 31, 3)
    s = Steps()
    s.field(1, 1, 4, 1)
    s.field(2, 10, 6, 2)
    s.field(3, 118, 5, 3)
    s.open()
    s.see("A", "B")
    s.search()
    for _ in range(4):
        s.snext()
    s.save()
    s.write_count("+", "3")
    s.save_again()
    s.next()
    s.next()
    s.back()
    s.top()
    s.see(("file", 200, 6))
    s.search()
    s.snext()
    s.disk_room(40)
    s.save()
    s.disk_room(200)
    s.save_again()
    seed("fixed_width_10k", [file], s)

    # Lines of the limit's size and past it (runs), positional searches at the limit's column.
    parts = [(ord("a"), LINE_LIMIT - 1), b"B\r\n", (ord("c"), LINE_LIMIT), b"B\n",
             (ord("d"), LINE_LIMIT + 1), b"\n", b"short\n", (ord("e"), 2600), b"B\r\n",
             (ord("f"), 1200), b"AB\n"]
    size = len(decoded(parts))
    parts[-2] = (ord("f"), 1200 - (size - len(sized(decoded(parts), 23, 2))))
    s = Steps()
    s.field(1, LINE_LIMIT - 1, 2, 1)
    s.field(2, 1, LINE_LIMIT, 2)
    s.open()
    s.see("B")
    s.search_at(LINE_LIMIT, 1)
    s.search()
    s.snext()
    s.snext()
    s.save()
    s.search_at(LINE_LIMIT - 1, 2)
    s.see(("byte", ord("a")), "B")
    s.search()
    s.top()
    s.see("B")
    s.step(3, b"\x01", pieces())  # no position: anywhere again
    s.step(3, b"\x02", pieces())
    s.search()
    s.snext()
    s.snext()
    s.save_again()
    seed("limit_lines", parts, s)

    # Varied lines with CP932 text, stepped through line by line, then exported part way
    # onto a disk that fills up.
    file = lines_file(rng, 5000, lambda r: r.pick([0, 5, 40, 121, 300]), text=b"\x82\x50",
                      every=3)
    file = sized(file, 11, 1)
    s = Steps()
    s.field(1, 1, 8, 1)
    s.open()
    for _ in range(20):
        s.next()
    s.back()
    s.see("\x82\x50")
    s.search()
    s.snext()
    s.snext()
    s.disk_room(60)
    s.save()
    s.disk_room(130)
    s.save_again()
    seed("cp932_lines_5k", [file], s)
    return seeds


# --- fuzz_fields and fuzz_condition: FuzzedDataProvider --------------------------------------

class Provider:
    """Lays out what FuzzedDataProvider will take: strings from the front, integers from the
    back, each integer's bytes most significant first as it consumes them."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()

    def range(self, lo, hi, value):
        assert lo <= value <= hi
        span, v = hi - lo, value - lo
        n = (span.bit_length() + 7) // 8
        for i in reversed(range(n)):
            self.back.append((v >> (8 * i)) & 0xFF)

    def int32(self, value):
        self.range(-(1 << 31), (1 << 31) - 1, value)

    def int64(self, value):
        self.range(-(1 << 63), (1 << 63) - 1, value)

    def boolean(self, value):
        self.back.append(1 if value else 0)

    def string(self, text, max_length):
        """ConsumeRandomLengthString: a backslash doubled, the end as a backslash and another
        byte, unless the text has max_length bytes."""
        assert len(text) <= max_length
        for b in text:
            self.front += b"\\\\" if b == 0x5C else bytes([b])
        if len(text) < max_length:
            self.front += b"\\x"

    def rest(self, text):
        self.front += text

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


FIELD_COUNT = 12


def fields_seeds():
    rng = Rng(0xF1E1)
    seeds = {}

    def seed(name, ranks, line, positions, order=None):
        p = Provider()
        for rank in ranks:  # RankText: case 0, a number from -1 to 13
            p.range(0, 7, 0)
            p.range(-1, 13, rank)
        p.string(line, FIELD_COUNT * 300)
        for position, length in positions:
            for value in (position, length):
                if len(line) - 2 <= value <= len(line) + 2:
                    p.range(0, 5, 3)
                    p.range(len(line) - 2, len(line) + 2, value)
                else:
                    p.range(0, 5, 0)
                    p.int32(value)
        p.boolean(order is not None)
        for entry in order or []:
            p.range(0, FIELD_COUNT, entry)
        seeds[name] = p.bytes()

    ranks = list(range(1, FIELD_COUNT + 1))
    line = text_bytes(rng, FIELD_COUNT * 300, b"\\")
    seed("longest_line", ranks, line,
         [(k * 300 + 1, 300) for k in range(FIELD_COUNT - 1)] + [(len(line) - 1, len(line) + 2)])
    line = text_bytes(rng, LINE_LIMIT)
    seed("limit_line", ranks[::-1], line,
         [(LINE_LIMIT - k, k + 1) for k in range(FIELD_COUNT)])
    line = text_bytes(rng, LINE_LIMIT + 1)
    seed("past_limit_line", [3, 0, 1, 2, -1, 13, 5, 5, 12, 11, 4, 6], line,
         [(LINE_LIMIT, 2), (len(line), 1), (len(line) + 1, 5), (1, LINE_LIMIT),
          (2540, 20), (1, 1)] * 2, order=[12, 1, 0, 3, 3, 5, 7, 0, 9, 2, 11, 4])
    return seeds


def condition_seeds():
    rng = Rng(0xC0D1)
    seeds = {}

    def seed(name, position_text, length_text, positional, position, length, text, line):
        assert not (text and len(text) % 3 == 0)  # else the target cuts its text from the line
        p = Provider()
        for t in (position_text, length_text):
            p.range(0, 6, 6)
            p.string(t, 24)
        p.boolean(positional)
        for value in (position, length):
            small = -3 <= value <= 40
            p.boolean(small)
            if small:
                p.range(-3, 40, value)
            else:
                p.int32(value)
        p.string(text, 16)
        p.rest(line)
        seeds[name] = p.bytes()

    line = text_bytes(rng, LINE_LIMIT)
    seed("limit_line_last_byte", b"2549", b"1", True, LINE_LIMIT, 1, line[-1:], line)
    seed("limit_line_slice_past_end", b"2545", b"16", True, 2545, 16, line[-5:] + b"ABCDEFGHIJK",
         line)
    seed("limit_line_anywhere_end", b"", b"", False, 0, 0, line[-16:], line)
    seed("limit_line_anywhere_cut", b"1", b"99", False, 0, 0, line[-7:] + b"X", line)
    line = text_bytes(rng, LINE_LIMIT + 11) + b"\x82\x50\x82\x50"
    seed("past_limit_line", b"2550", b"4", True, LINE_LIMIT + 12, 4, b"\x82\x50\x82\x50", line)
    seed("past_limit_line_anywhere", b"+2550", b"-0", False, 0, 0, b"\x50\x82\x50\x82", line)
    return seeds


# --- fuzz_frequency ---------------------------------------------------------------------------
# [buffer, chunk][flags][position][length][condition position][text length | condition length
# << 4][text][long line][file]. Byte 0: buffer SCAN_BUFFERS[b // 10 % 10], chunk
# SCAN_CHUNKS[b % 10].
LENGTHS, MATCHING, AT_PLACE, LIMIT, RUN_ENCODED = 1, 2, 4, 8, 16


def frequency_seed(buffer, chunk, flags, position, length, text, file, where=0, width=0,
                   long_line=0):
    b0 = 10 * SCAN_BUFFERS.index(buffer) + SCAN_CHUNKS.index(chunk)
    assert b0 < 256 and len(text) <= 8 and width < 16
    return (bytes([b0, flags, position & 0xFF, length & 0xFF, where & 0xFF,
                   len(text) | width << 4]) + text + bytes([long_line]) + file)


def frequency_seeds():
    rng = Rng(0xF4E9)
    seeds = {}
    fixed = lambda r: r.pick([12, 12, 12, 0, 3, 40])
    # Short fixed-width lines, a few values over many chunk borders.
    file = lines_file(rng, 6000, fixed, text=b"AB", every=4)
    seeds["chunk509_slice"] = frequency_seed(4096, 509, 0, 2, 3, b"", file)
    seeds["chunk31_matching"] = frequency_seed(64, 31, MATCHING, 1, 2, b"AB", file)
    seeds["chunk509_lengths_at_place"] = frequency_seed(
        100, 509, LENGTHS | MATCHING | AT_PLACE, 0, 0, b"AB", file, where=3, width=2)
    # Lines of the limit's size and past it, the slice across the cut.
    parts = bytearray()
    for n in [LINE_LIMIT - 2, LINE_LIMIT - 1, LINE_LIMIT, LINE_LIMIT + 1, 3000]:
        parts += text_bytes(rng, n) + rng.pick([b"\n", b"\r\n"])
    file = bytes(parts) + lines_file(rng, 3000, fixed)
    seeds["chunk2551_limit_slice"] = frequency_seed(4096, 2551, LIMIT, 6, 6, b"", file)
    seeds["chunk4096_long_line_lengths"] = frequency_seed(
        1 << 20, 4096, LENGTHS, 0, 0, b"xy", lines_file(rng, 9000, fixed), long_line=0xBF)
    # Runs of one byte: NUL and CR inside the values.
    file = scan_runs([(0, 40), b"\r\n", (ord("q"), 4000), b"\n", (13, 30), b"\n"] * 3)
    seeds["runs_chunk64_nul_cr"] = frequency_seed(17, 64, RUN_ENCODED, 1, 8, b"", file)
    return seeds


TARGETS = {
    "fuzz_input_stream": input_stream_seeds,
    "fuzz_output_stream": output_stream_seeds,
    "fuzz_scan": scan_seeds,
    "fuzz_commands": commands_seeds,
    "fuzz_fields": fields_seeds,
    "fuzz_condition": condition_seeds,
    "fuzz_frequency": frequency_seeds,
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fuzz/seeds.py DIR")
    for target, make in TARGETS.items():
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for name, data in make().items():
            with open(os.path.join(folder, "gen-" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
