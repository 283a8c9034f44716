// Link interception of the opener facility: a click on a link to another site
// that would open a new window (target "_blank", or Ctrl or Shift held) goes
// to the desktop's default handler instead of the web view.
//
// Everything it relies on is taken at document start, before any page script
// runs, so a page that later replaces fetch, URL, the page interface or event
// methods changes nothing here.
(() => {
  const shell = window.__QV_SHELL__;
  const invoke = shell && shell.invoke;
  // Without the channel a cancelled click would simply be lost.
  if (typeof invoke !== 'function') return;

  const { apply } = Reflect;
  const URLCtor = URL;
  const Anchor = HTMLAnchorElement;
  const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const composedPath = Event.prototype.composedPath;
  const preventDefault = Event.prototype.preventDefault;
  const defaultPrevented = getter(Event.prototype, 'defaultPrevented');
  const button = getter(MouseEvent.prototype, 'button');
  const metaKey = getter(MouseEvent.prototype, 'metaKey');
  const altKey = getter(MouseEvent.prototype, 'altKey');
  const ctrlKey = getter(MouseEvent.prototype, 'ctrlKey');
  const shiftKey = getter(MouseEvent.prototype, 'shiftKey');
  const anchorHref = getter(Anchor.prototype, 'href');
  const anchorTarget = getter(Anchor.prototype, 'target');
  const urlOrigin = getter(URLCtor.prototype, 'origin');
  const urlProtocol = getter(URLCtor.prototype, 'protocol');
  const urlHref = getter(URLCtor.prototype, 'href');
  const pageOrigin = () => window.location.origin;
  const catchPromise = Promise.prototype.catch;
  const opensOutside = (p) => p === 'http:' || p === 'https:' || p === 'mailto:' || p === 'tel:';

  function nearestAnchor(event) {
    // The composed path crosses open shadow roots, from the target outwards.
    const path = apply(composedPath, event, []);
    for (let i = 0; i < path.length; i++) {
      if (path[i] instanceof Anchor) return path[i];
    }
    return null;
  }

  function onClick(event) {
    if (apply(defaultPrevented, event, [])) return;
    if (apply(button, event, []) !== 0) return;
    if (apply(metaKey, event, []) || apply(altKey, event, [])) return;

    const anchor = nearestAnchor(event);
    if (!anchor) return;
    const href = apply(anchorHref, anchor, []);
    if (!href) return;

    const newWindow = apply(anchorTarget, anchor, []) === '_blank';
    if (!newWindow && !apply(ctrlKey, event, []) && !apply(shiftKey, event, [])) return;

    let url;
    try {
      url = new URLCtor(href);
    } catch {
      return;
    }
    // Opaque origins ("null": mailto:, tel:) are never the page's own.
    const origin = apply(urlOrigin, url, []);
    if (origin !== 'null' && origin === pageOrigin()) return;
    if (!opensOutside(apply(urlProtocol, url, []))) return;

    apply(preventDefault, event, []);
    // Not awaited: the page is not told whether the desktop could open it.
    apply(catchPromise, apply(invoke, shell, ['opener.open_url', { url: apply(urlHref, url, []) }]), [
      () => {},
    ]);
  }

  window.addEventListener('click', onClick, false);
})();
