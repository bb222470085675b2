#!/usr/bin/env bash
# The program serving its own clipboard writes to requestors that never finish,
# flood it or ask for large conversions, in a private X session (the modes are
# described in bench/clipboard_serving.py):
#
#     bench/clipboard_serving.sh [stalled] [ROUNDS] [MEGABYTES]   RSS after unfinished INCR transfers
#     bench/clipboard_serving.sh multiple [ROUNDS] [PAIRS] [KILOBYTES]
#                                                  MULTIPLE floods: the page's answers, X server and program RSS
#     bench/clipboard_serving.sh big [MEGABYTES]   UTF8_STRING, STRING and TEXT of large texts: the same figures
#     bench/clipboard_serving.sh stream [SECONDS] [CONNECTIONS] [IN_FLIGHT]
#                                                  MULTIPLE requests without pause: the page's worst answer
#     bench/clipboard_serving.sh readers [CLIENTS] [MEGABYTES]
#                                                  many clients reading a large text at once: the same
#     bench/clipboard_serving.sh versus [ROUNDS] [MEGABYTES]
#                                                  a large paste served by the program and by `xclip -i`, side by side
#     bench/clipboard_serving.sh flood [ROUNDS] [SECONDS]
#                                                  a paste while another client floods the owner's window with events
#
# PASTORIUM_BUILD=<folder> measures another build's program.
exec "$(dirname "$0")/in_x_session" bench/clipboard_serving.py "$@"
