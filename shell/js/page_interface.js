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

  // The document's listeners share one open reply, its event channel, so that
  // events arrive in the order they were emitted: the reply's first line is
  // the channel's token, then one line per event per listener. It ends with
  // the document.
  let channel = null;
  function openChannel() {
    if (channel) return channel;
    const current = (async () => {
      const response = await post('event.channel', {});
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
      const open = {
        token: settle(parse(first)),
        handlers: new Map(),
        early: new Map(),
        stopped: new Set(),
      };
      (async () => {
        try {
          for (let line; (line = await nextLine()) !== null; ) {
            const message = parse(line);
            const handler = open.handlers.get(message.id);
            if (handler) deliver(handler, message.payload);
            else if (open.stopped.has(message.id)) continue;
            // An event can overtake the answer that names its listener.
            else open.early.set(message.id, [...(open.early.get(message.id) || []), message]);
          }
        } catch (_) {
          // The document is going away.
        }
        if (channel === current) channel = null;
      })();
      return open;
    })();
    channel = current;
    current.catch(() => {
      if (channel === current) channel = null;
    });
    return current;
  }

  function deliver(handler, payload) {
    try {
      handler(payload);
    } catch (e) {
      // A failing handler is the page's error, reported as such, and does
      // not stop the listener.
      setTimeout(() => {
        throw e;
      });
    }
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw failure('invalid_args', 'listen needs a function');
    const open = await openChannel();
    const id = await invoke('event.listen', { event, channel: open.token });
    open.handlers.set(id, handler);
    for (const message of open.early.get(id) || []) deliver(handler, message.payload);
    open.early.delete(id);
    return () => {
      if (!open.handlers.delete(id)) return;
      open.stopped.add(id);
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
