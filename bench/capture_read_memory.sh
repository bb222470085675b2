#!/usr/bin/env bash
# Peak memory of capturing one copy (a large text by INCR, or a hostile owner's), in a private X session
# (Xvfb and its own session bus): see capture_read_memory.py.
#
#     bench/capture_read_memory.sh [MEGABYTES | targets | hint [HINT]]
exec "$(dirname "$0")/in_x_session" bench/capture_read_memory.py "$@"
