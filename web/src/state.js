// Page state: one instance for the page's lifetime.
import shared from './shared_with_native.json';

export const PAGE_SIZE = 100;
export const CATEGORIES = ['text', 'image', 'link', 'file'];
export const DEFAULT_SHORTCUT = shared.default_summon_shortcut;
// The start-at-login states the program answers, in the order of its state codes.
export const [LOGIN_OFF, LOGIN_ON, LOGIN_BLOCKED_BY_USER, LOGIN_BLOCKED_BY_POLICY] = shared.login_states;

export const state = {
  current_view: 'list',
  current_tab: 'text',
  language_choice: 'system',
  text_cache: new Map(),
  rule_editor_open: false,
  skip_total: 0,
  refusal_total: 0,
  update_module: null,
};

export const $ = (selector) => document.querySelector(selector);

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'class') node.className = value;
    else if (name === 'text') node.textContent = value;
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else if (name in node && typeof value !== 'string') node[name] = value;
    else node.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children) if (child !== null && child !== undefined) node.append(child);
  return node;
}

// A button's tooltip is the window's own (GTK's): it would come back over the popup that the
// button opened with the pointer's next move. While the popup is open the button's tooltip
// text waits in data-held-title (where a language change writes it too).
export function open_popup(popup, button) {
  popup.hidden = false;
  button.setAttribute('aria-expanded', 'true');
  if (button.hasAttribute('title')) {
    button.dataset.heldTitle = button.title;
    button.removeAttribute('title');
  }
}

// Hides a popup that a button opened; when the focus was inside, it goes back to the button.
export function close_popup(popup, button) {
  const had_focus = popup.contains(document.activeElement);
  popup.hidden = true;
  button.setAttribute('aria-expanded', 'false');
  if (button.dataset.heldTitle !== undefined) {
    button.title = button.dataset.heldTitle;
    delete button.dataset.heldTitle;
  }
  if (had_focus) button.focus();
}
