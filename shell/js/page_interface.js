// The shell's page interface: window.__QV_SHELL__.invoke(command, args)
// sends a call to the native side and resolves with its answer. The native
// side learns who called from the request itself, never from this script.
(() => {
  if (window.__QV_SHELL__) return;
  const endpoint = 'qv-ipc://localhost/call';
  const fetchCall = window.fetch.bind(window);

  async function invoke(command, args = {}) {
    const response = await fetchCall(endpoint, {
      method: 'POST',
      // text/plain keeps this a simple request: no CORS preflight.
      headers: { 'Content-Type': 'text/plain' },
      body: JSON.stringify({ command: String(command), args }),
      cache: 'no-store',
    });
    const reply = await response.json();
    if (reply.ok) return reply.value;
    const error = new Error(reply.error.message);
    error.kind = reply.error.kind;
    throw error;
  }

  Object.defineProperty(window, '__QV_SHELL__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
