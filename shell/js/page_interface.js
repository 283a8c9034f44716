// The shell's page interface, window.__QV_SHELL__: invoke, listen, emit, emitTo.
// The shell calls this function with its call endpoint. Every call is a POST
// there; the native side learns who called from the request itself (the
// engine sets Origin from the calling frame), never from this script.
(endpoint) => {
  if (window.__QV_SHELL__) return;
  // Taken now, before any page script can replace them.
  const fetchCall = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  function failure(kind, message) {
    const error = new Error(message);
    error.kind = kind;
    return error;
  }

  function post(command, args, signal) {
    let body;
    try {
      body = stringify({ command: String(command), args });
    } catch (e) {
      return Promise.reject(failure('invalid_args', 'arguments are not JSON: ' + e.message));
    }
    return fetchCall(endpoint, {
      method: 'POST',
      // text/plain keeps this a simple request: no CORS preflight.
      headers: { 'Content-Type': 'text/plain' },
      body,
      cache: 'no-store',
      signal,
    });
  }

  function settle(reply) {
    if (reply.ok) return reply.value;
    throw failure(reply.error.kind, reply.error.message);
  }

  async function invoke(command, args = {}) {
    const response = await post(command, args);
    return settle(await response.json());
  }

  // A payload JSON cannot carry (a BigInt, a cycle) is an argument error; so
  // is a function or symbol, which JSON.stringify would drop without a word.
  function checkPayload(payload) {
    let text;
    try {
      text = stringify(payload);
    } catch (e) {
      throw failure('invalid_args', 'the payload is not JSON: ' + e.message);
    }
    if (payload !== undefined && text === undefined)
      throw failure('invalid_args', 'the payload is not JSON');
  }

  function emit(event, payload) {
    try {
      checkPayload(payload);
    } catch (e) {
      return Promise.reject(e);
    }
    return invoke('event.emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    try {
      checkPayload(payload);
    } catch (e) {
      return Promise.reject(e);
    }
    return invoke('event.emit_to', { target, event, payload });
  }

  // Each listener holds one open reply: its first line is the call's answer,
  // then one line per event. It ends with the document, or when stopped.
  async function listen(event, handler) {
    if (typeof handler !== 'function') throw failure('invalid_args', 'listen needs a function');
    const controller = new AbortController();
    const response = await post('event.listen', { event }, controller.signal);
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffered = '';
    const nextLine = async () => {
      for (;;) {
        const end = buffered.indexOf('\n');
        if (end >= 0) {
          const line = buffered.slice(0, end);
          buffered = buffered.slice(end + 1);
          return line;
        }
        const { value, done } = await reader.read();
        if (done) {
          const rest = buffered;
          buffered = '';
          return rest === '' ? null : rest;
        }
        buffered += decoder.decode(value, { stream: true });
      }
    };
    const first = await nextLine();
    if (first === null) throw failure('failed', 'no answer from the shell');
    const id = settle(parse(first));
    let active = true;
    (async () => {
      try {
        for (let line; active && (line = await nextLine()) !== null; ) {
          const message = parse(line);
          if (!active) break;
          try {
            handler(message.payload);
          } catch (e) {
            // A failing handler is the page's error, reported as such, and
            // does not stop the listener.
            setTimeout(() => {
              throw e;
            });
          }
        }
      } catch (_) {
        // Stopped, or the document is going away.
      }
    })();
    return () => {
      if (!active) return;
      active = false;
      controller.abort();
      invoke('event.unlisten', { id }).catch(() => {});
    };
  }

  Object.defineProperty(window, '__QV_SHELL__', {
    value: Object.freeze({ invoke, listen, emit, emitTo }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
}
