// The update block of the settings view, loaded on demand. It gets the command call and
// page_text from the main module and nothing else.

let invoke = null;
let page_text = null;
let block = null;
let parts = null;
let remembered = null; // {key, version}

export function connect(facilities) {
  invoke = facilities.invoke;
  page_text = facilities.page_text;
}

export function set_update_status(key, version) {
  update_block();
  remembered = key ? { key, version } : null;
  parts.status.textContent = key ? page_text(key, version === undefined ? undefined : { version }) : '';
}

// The status of what a button started comes into view: it may lie below the view's edge,
// under the button just pressed.
function show_update_status(key, version) {
  set_update_status(key, version);
  if (parts.status.isConnected) parts.status.scrollIntoView({ block: 'nearest' });
}

export function retext_update_block() {
  update_block();
  parts.note.textContent = page_text('update.note');
  parts.check.textContent = page_text('update.check');
  parts.install.textContent = page_text('update.install');
  if (remembered) set_update_status(remembered.key, remembered.version);
}

export function update_block() {
  if (block) return block;
  const note = document.createElement('p');
  note.className = 'set-note';
  const check = document.createElement('button');
  check.type = 'button';
  const install = document.createElement('button');
  install.type = 'button';
  install.className = 'primary';
  install.hidden = true;
  const actions = document.createElement('div');
  actions.className = 'update-actions';
  actions.append(check, install);
  const status = document.createElement('p');
  status.className = 'set-note update-status';
  status.setAttribute('role', 'status');
  status.setAttribute('aria-live', 'polite');
  block = document.createElement('div');
  block.className = 'update';
  block.append(note, actions, status);
  parts = { note, check, install, status };

  check.addEventListener('click', () => {
    check.disabled = true;
    install.hidden = true;
    show_update_status('update.checking');
    invoke('update_check')
      .then((answer) => {
        if (answer === null || answer === undefined) {
          show_update_status('update.none');
        } else {
          install.hidden = false;
          show_update_status('update.ready', String(answer.version));
        }
      })
      .catch(() => show_update_status('update.failed'))
      .finally(() => {
        check.disabled = false;
      });
  });
  install.addEventListener('click', () => {
    check.disabled = true;
    install.disabled = true;
    show_update_status('update.installing');
    invoke('update_install')
      .catch(() => show_update_status('update.installFailed'))
      .finally(() => {
        check.disabled = false;
        install.disabled = false;
      });
  });
  return block;
}
