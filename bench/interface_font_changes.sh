#!/usr/bin/env bash
# Changes of GTK's interface font against the whole program, in a private X session with a
# stand-in settings manager: for font names of 2,000 and of 20,000 families, SECONDS (default
# 10) of 20 changes a second. Prints the page's worst answer delay, which is the main loop's
# longest stall as the page sees it, before and during the changes.
#
#     bench/interface_font_changes.sh [SECONDS]
exec "$(dirname "$0")/in_x_session" bench/interface_font_changes.py "${1:-10}"
