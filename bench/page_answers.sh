#!/usr/bin/env bash
# The page's calls answered by the real program in a private X session (Xvfb, openbox, its own
# session bus), driven by WebKit's WebDriver: see page_answers.py.
#
#     bench/page_answers.sh speed [ROUNDS]     (PASTORIUM_VERSUS=<program> compares another build)
#     bench/page_answers.sh stall [SECONDS [ROUNDS]]
#     bench/page_answers.sh soak [MINUTES]
exec "$(dirname "$0")/in_x_session" --window-manager bench/page_answers.py "$@"
