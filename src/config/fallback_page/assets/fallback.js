const root = document.getElementById('root');
const shell = window.__ZL__;

const bar = document.createElement('header');
bar.className = 'titlebar';
bar.setAttribute('data-zl-drag-region', '');
const brand = document.createElement('span');
brand.className = 'titlebar__brand';
brand.setAttribute('data-zl-drag-region', '');
brand.textContent = 'ZL';
const actions = document.createElement('div');
actions.className = 'titlebar__actions';
for (const [label, command, extra] of [
  ['Minimize window', 'plugin:window|minimize', ''],
  ['Close window', 'plugin:window|close', ' titlebar__btn--close'],
]) {
  const button = document.createElement('button');
  button.className = 'titlebar__btn' + extra;
  button.setAttribute('aria-label', label);
  button.textContent = command.endsWith('close') ? '\u00d7' : '\u2013';
  button.addEventListener('click', () => shell && shell.invoke(command, {}).catch(() => {}));
  actions.append(button);
}
bar.append(brand, actions);

const main = document.createElement('main');
main.className = 'placeholder';
const title = document.createElement('h1');
title.textContent = 'Zarvo Launcher';
const note = document.createElement('p');
note.textContent = 'This build carries no front end: run scripts/setup.sh, then build again.';
main.append(title, note);
root.append(bar, main);
