// The demo's side of the program: everything goes through the documented page
// interface, window.__QV_SHELL__, as the live web application's pages would.
'use strict';

const shell = window.__QV_SHELL__;

// The events the panel lists.
const LISTED_EVENTS = ['single-instance', 'deep-link://new-url', 'logout-happened'];
const LOG_KEY = 'qv-demo-events';

function $(selector) {
  return document.querySelector(selector);
}

function show(id, text, kind = '') {
  const element = document.getElementById(id);
  element.textContent = text;
  element.dataset.kind = kind;
}

// Report where the user is: on every load (also from the back/forward cache)
// and on every in-page navigation.
async function reportAddress() {
  try {
    await shell.invoke('set_current_url', { url: location.href });
    show('reported', location.href, 'ok');
  } catch (e) {
    show('reported', `${e.kind}: ${e.message}`, 'refused');
  }
}

// The panel keeps what it heard for this window across its pages.
function loggedEvents() {
  try {
    return JSON.parse(sessionStorage.getItem(LOG_KEY)) || [];
  } catch {
    return [];
  }
}

function renderEvents() {
  const list = $('#events');
  list.replaceChildren();
  const entries = loggedEvents();
  $('#events-empty').hidden = entries.length > 0;
  for (const entry of entries.slice().reverse()) {
    const item = document.createElement('li');
    item.dataset.event = entry.event;
    const name = document.createElement('strong');
    name.textContent = entry.event;
    const time = document.createElement('time');
    time.textContent = entry.time;
    const payload = document.createElement('code');
    payload.textContent = JSON.stringify(entry.payload);
    item.append(time, ' ', name, ' ', payload);
    list.append(item);
  }
}

function logEvent(event, payload) {
  const entries = loggedEvents();
  entries.push({ event, payload, time: new Date().toLocaleTimeString() });
  sessionStorage.setItem(LOG_KEY, JSON.stringify(entries.slice(-50)));
  renderEvents();
}

async function listenToEvents() {
  for (const event of LISTED_EVENTS)
    await shell.listen(event, (payload) => logEvent(event, payload));
  show('listening', LISTED_EVENTS.join(', '), 'ok');
}

// The program closes the other windows and brings the main one forward.
async function logOut() {
  await shell.emit('logout-happened', { reason: 'user' });
  location.assign('/signed-out.html');
}

// A page may not rename its window: the shell refuses before any handler runs.
async function tryRefusedOperation() {
  try {
    await shell.invoke('window.set_title', { title: 'Renamed by a page' });
    show('refusal', 'allowed (this should not happen)', 'unexpected');
  } catch (e) {
    show('refusal', `refused: ${e.kind} (${e.message})`, 'refused');
  }
}

const TOOLBOX = `
  <section>
    <h2>Program</h2>
    <p>Version <span id="version">…</span>. Address reported: <code id="reported">…</code></p>
    <p><button id="logout" type="button">Log out</button>
       <button id="refused" type="button">Rename this window (refused)</button></p>
    <p id="refusal" aria-live="polite"></p>
  </section>
  <section>
    <h2>Links that open outside</h2>
    <ul>
      <li><a id="external" href="https://example.org/" target="_blank">example.org in a new window</a></li>
      <li><a id="mail" href="mailto:support@example.org">support@example.org</a></li>
    </ul>
  </section>
  <section>
    <h2>Events</h2>
    <p>Listening to <code id="listening">…</code></p>
    <p id="events-empty">Nothing yet. Launch the program again, or open a
       <code>quorvale:</code> link.</p>
    <ol id="events" reversed></ol>
  </section>`;

async function start() {
  const toolbox = $('#toolbox');
  if (!shell) {
    toolbox.textContent = 'Open this page in Quorvale Desktop: the page interface is missing.';
    return;
  }
  toolbox.innerHTML = TOOLBOX;
  $('#logout').addEventListener('click', logOut);
  $('#refused').addEventListener('click', tryRefusedOperation);
  renderEvents();
  window.addEventListener('pageshow', (e) => e.persisted && reportAddress());
  window.addEventListener('hashchange', reportAddress);
  reportAddress();
  shell.invoke('app.version').then((v) => show('version', v));
  await listenToEvents();
  document.documentElement.dataset.ready = 'true';
}

start();
