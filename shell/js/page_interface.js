// The shell's page interface, window.__QV_SHELL__: invoke, listen, emit, emitTo.
// The shell runs this function in every frame as the frame's window object is
// made, before any of the frame's own scripts, with the frame's transport:
// send(body, done) carries one call and hands its answer's envelope to done;
// receive(fn) names the function that hears this document's events, one line
// each, in the order they were emitted. The native side bound the transport
// to the frame's origin from the engine; nothing here says who calls. A frame
// the shell admits for nothing gets no transport, and its calls end here.
(transport) => {
  if (window.__QV_SHELL__) return;
  // Taken now, before any page script can replace them.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const Promise_ = Promise;
  const Map_ = Map;
  const Set_ = Set;
  const send = transport && transport.send;
  const receive = transport && transport.receive;

  function failure(kind, message) {
    const error = new Error(message);
    error.kind = kind;
    return error;
  }

  // Refused before any work: a frame admitted for nothing learns nothing
  // more, and a loop of large calls costs it nothing here.
  const refused = () => Promise_.reject(failure('not_allowed', 'no calls allowed from this frame'));

  // The answer's envelope, as text.
  function post(command, args) {
    if (!send) return refused();
    let body;
    try {
      body = stringify({ command: String(command), args });
    } catch (e) {
      return Promise_.reject(failure('invalid_args', 'arguments are not JSON: ' + e.message));
    }
    return new Promise_((resolve) => send(body, resolve));
  }

  function settle(reply) {
    if (reply.ok) return reply.value;
    throw failure(reply.error.kind, reply.error.message);
  }

  async function invoke(command, args = {}) {
    return settle(parse(await post(command, args)));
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
    if (!send) return refused();
    try {
      checkPayload(payload);
    } catch (e) {
      return Promise_.reject(e);
    }
    return invoke('event.emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    if (!send) return refused();
    try {
      checkPayload(payload);
    } catch (e) {
      return Promise_.reject(e);
    }
    return invoke('event.emit_to', { target, event, payload });
  }

  // The document's listeners share one channel, opened by its first listen,
  // so that events arrive in the order they were emitted. Its token names it
  // to the shell; its events come through `receive`, one line per event per
  // listener, for as long as the document lives.
  const handlers = new Map_();
  const early = new Map_();
  const stopped = new Set_();
  let channel = null;
  function hear(line) {
    const message = parse(line);
    const handler = handlers.get(message.id);
    if (handler) deliver(handler, message.payload);
    else if (stopped.has(message.id)) return;
    // An event can overtake the answer that names its listener.
    else early.set(message.id, [...(early.get(message.id) || []), message]);
  }
  function openChannel() {
    if (channel) return channel;
    if (receive) receive(hear);
    const current = invoke('event.channel', {});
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
    const token = await openChannel();
    const id = await invoke('event.listen', { event, channel: token });
    handlers.set(id, handler);
    for (const message of early.get(id) || []) deliver(handler, message.payload);
    early.delete(id);
    return () => {
      if (!handlers.delete(id)) return;
      stopped.add(id);
      invoke('event.unlisten', { id }).catch(() => {});
    };
  }

  // The Badging API, where the engine has none, for frames the shell admits;
  // the shell also checks the frame's origin against its rule for the badge.
  if (send && typeof navigator === 'object' && !('setAppBadge' in navigator)) {
    const TypeError_ = TypeError;
    const badge = (contents) => {
      // No number: a badge without a count, which the launcher cannot show.
      if (contents === undefined) return invoke('badge.clear', {});
      const count = Number(contents);
      if (!(count >= 0) || count > Number.MAX_SAFE_INTEGER)
        return Promise_.reject(new TypeError_('the badge needs a count from 0'));
      return invoke('badge.set', { count: Math.floor(count) });
    };
    const define = (name, fn) =>
      Object.defineProperty(Navigator.prototype, name, {
        value: fn,
        enumerable: true,
        configurable: true,
        writable: true,
      });
    define('setAppBadge', function setAppBadge(contents) {
      return badge(contents).then(() => undefined);
    });
    define('clearAppBadge', function clearAppBadge() {
      return invoke('badge.clear', {}).then(() => undefined);
    });
  }

  Object.defineProperty(window, '__QV_SHELL__', {
    value: Object.freeze({ invoke, listen, emit, emitTo }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
}
