"""Answers to the page's calls under ordinary use and at the edges of WebKit's life: many
answers in a row, copies arriving while the window is open, an answer that comes after
WebKit let its idle script context go, a reload with calls in flight."""
import socket
import time

from conftest import VERSION, query, seed_items, wait_until
from desktop_standins import Clipboard

LIST_TEXT = {"category": "text", "limit": 100, "offset": 0}


def calls_in_a_row(session, calls, count):
    """Makes count rounds of the calls [(cmd, args), ...], each awaited before the next;
    answers the list of answers that were not {"ok": ...}, with their round, and how many
    list answers came with fewer than 100 rows."""
    session.driver.set_script_timeout(600)
    return session.driver.execute_async_script(
        "const [calls, count, version, done] = arguments;"
        "(async () => {"
        "  const bad = []; let short_lists = 0;"
        "  for (let round = 0; round < count; round++) {"
        "    for (const [cmd, args] of calls) {"
        "      const answer = await window.__pastorium_call(cmd, args);"
        "      if (!answer || !('ok' in answer)) bad.push([round, cmd, answer]);"
        "      else if (cmd === 'list_items' && answer.ok.length !== 100) short_lists++;"
        "      else if (cmd === 'app_version' && answer.ok !== version) bad.push([round, cmd, answer]);"
        "    }"
        "  }"
        "  return {bad: bad.slice(0, 5), short_lists};"
        "})().then(done, (e) => done({thrown: String(e)}));", calls, count, VERSION)


def seed_copies(env, count):
    return seed_items(env, [{"text": f"copy {i:03} " + "lorem ipsum " * 4} for i in range(count)])


def test_a_thousand_list_answers_in_a_row(webdriver_session, desktop_env):
    seed_copies(desktop_env, 150)
    session = webdriver_session()
    session.wait_for_page()
    assert calls_in_a_row(session, [("list_items", LIST_TEXT)], 1000) == {"bad": [], "short_lists": 0}
    assert session.alive()


def test_copies_arriving_while_the_window_is_open_are_all_stored_and_shown(webdriver_session, desktop_env):
    """The open list redraws at every copy of its tab: a list answer and the totals each time."""
    db = seed_copies(desktop_env, 60)
    session = webdriver_session()
    session.wait_for_page()
    copied = []
    start = time.monotonic()
    while time.monotonic() - start < 60:
        text = f"arrived {len(copied):03}"
        Clipboard.copy(text)
        copied.append(text)
        # One copy every half second, as a user copying quickly does.
        time.sleep(max(0.0, start + 0.5 * len(copied) - time.monotonic()))
    wait_until(lambda: query(db, "SELECT count(*) FROM items WHERE preview LIKE 'arrived %'")[0][0] == len(copied),
               timeout=30, what="every copy stored")
    assert session.alive()
    wait_until(lambda: session.driver.execute_script(
        "const first = document.querySelector('#list .item .preview'); return first && first.textContent")
        == copied[-1], what="the page to show the last copy")
    assert session.invoke("counts", {"category": "text"})["ok"][0] == 60 + len(copied)


def test_long_answers_come_back_as_stored_whatever_their_text(webdriver_session, desktop_env):
    """An answer of a few KiB up to 64 KiB travels in parts, each within the size WebKit carries
    in its message; a longer one travels whole. Each comes back as the text stored."""
    def repeated(piece, length):
        return (piece * (length // len(piece) + 1))[:length]
    texts = [
        repeated("a", 3_700),
        repeated('say "hi" \\ then ', 3_950),
        repeated("\u0646\u0635 \u0639\u0631\u0628\u064a ", 20_000),
        repeated("\U0001F600\U0001F4CB \u2028", 30_000),
        repeated("caf\u00e9 cr\u00e8me ", 64 * 1024 - 40),
        repeated("line\ttab\r\n\x01 ", 10_000),
        repeated("mixed \u00e9 \u0639 \U0001F600 ", 100_000),
    ]
    db = seed_items(desktop_env, [{"text": text, "preview": text[:40]} for text in texts])
    session = webdriver_session()
    session.wait_for_page()
    stored = {data.decode(): item_id for item_id, data in query(db, "SELECT id, data FROM items")}
    ids = [stored[text] for text in texts]
    session.driver.set_script_timeout(120)
    answers = session.driver.execute_async_script(
        "const [ids, done] = arguments;"
        "(async () => {"
        "  const answers = [];"
        "  for (const id of ids) answers.push(await window.__pastorium_call('get_text', {id}));"
        "  return answers;"
        "})().then(done, (e) => done(String(e)));", ids)
    assert isinstance(answers, list), answers
    for text, answer in zip(texts, answers):
        assert answer == {"ok": text}, (len(text), str(answer)[:120])
    assert session.alive()


def held_proxy():
    """A proxy that takes update checks' connections and holds them until closed."""
    proxy = socket.create_server(("127.0.0.1", 0))
    proxy.settimeout(20)
    return proxy, "http://127.0.0.1:%d" % proxy.getsockname()[1]


def fire(session, name, cmd, args):
    """Calls without waiting; the answer lands in window.__answers[name]."""
    session.driver.execute_script(
        "window.__answers = window.__answers || {};"
        "window.__pastorium_call(arguments[1], arguments[2])"
        ".then((a) => { window.__answers[arguments[0]] = a; }, (e) => { window.__answers[arguments[0]] = {thrown: String(e)}; });",
        name, cmd, args)


def answer_of(session, name):
    return session.driver.execute_script("return (window.__answers || {})[arguments[0]] || null;", name)


def with_an_update_check_held(webdriver_session, desktop_env):
    """A page over 150 copies whose update check ("check") waits on a proxy until the
    connection answered is closed; answers (session, proxy, connection)."""
    seed_copies(desktop_env, 150)
    proxy, address = held_proxy()
    session = webdriver_session(env=dict(desktop_env, https_proxy=address, HTTPS_PROXY=address))
    session.wait_for_page()
    fire(session, "check", "update_check", {})
    held, _ = proxy.accept()
    assert held.recv(100).startswith(b"CONNECT ")
    return session, proxy, held


def test_an_answer_after_webkit_let_its_script_context_go_then_more_calls(webdriver_session, desktop_env):
    session, proxy, held = with_an_update_check_held(webdriver_session, desktop_env)
    # WebKit drops the script context of the page's messages after ten idle seconds; the page
    # calls nothing meanwhile (its list is drawn and no copy arrives).
    time.sleep(11)
    held.close()
    proxy.close()
    late = wait_until(lambda: answer_of(session, "check"), timeout=60, what="the check's answer")
    assert "err" in late
    assert calls_in_a_row(session, [("list_items", LIST_TEXT), ("app_version", {})], 150) == {
        "bad": [], "short_lists": 0}
    assert session.alive()


def test_a_reload_with_calls_in_flight_leaves_the_new_page_its_own_answers(webdriver_session, desktop_env):
    session, proxy, held = with_an_update_check_held(webdriver_session, desktop_env)
    for i in range(50):
        fire(session, f"list {i}", "list_items", LIST_TEXT)
    session.driver.refresh()
    session.wait_for_page()
    # The answers meant for the old page arrive in the new one and settle nothing there: every
    # call of the new page gets the answer of its own command.
    fire(session, "version", "app_version", {})
    held.close()
    proxy.close()
    assert wait_until(lambda: answer_of(session, "version"), what="the new page's answer") == {"ok": VERSION}
    assert calls_in_a_row(session, [("app_version", {}), ("list_items", LIST_TEXT)], 100) == {
        "bad": [], "short_lists": 0}
    assert session.alive()
