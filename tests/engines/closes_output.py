"""Closes its output on `uci` but keeps running."""
import os
import sys
import time

for line in sys.stdin:
    if line.strip() == "uci":
        sys.stdout.write("id name Closer\n")
        sys.stdout.flush()
        os.close(1)
        break
while True:
    time.sleep(1)
