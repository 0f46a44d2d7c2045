#!/usr/bin/env python3
# Feeds a file into a named pipe at a given rate, from its start again each time a reader opens
# the pipe, as a slow source does; each opening adds a line to a note file.
# Usage: halcyra_feed_slowly.py FIFO FILE BYTES_PER_SECOND NOTE
import sys
import time

fifo, data, rate, note = sys.argv[1], open(sys.argv[2], "rb").read(), int(sys.argv[3]), sys.argv[4]
chunk = max(1, rate // 10)
while True:
    try:
        with open(fifo, "wb") as out:
            with open(note, "a") as opened:
                opened.write("opened\n")
            for at in range(0, len(data), chunk):
                out.write(data[at:at + chunk])
                out.flush()
                time.sleep(0.1)
    except BrokenPipeError:
        pass
