// The deep-link facility's page side, window.__QV_SHELL_DEEP_LINK__ (the page
// interface object is frozen, so this sits beside it):
//   getCurrent()            -> Promise<string[]>  the latest links opened
//   isRegistered(scheme)    -> Promise<boolean>   our entry is the desktop's default handler
//   onOpenUrl(handler)      -> Promise<unlisten>  handler(urls) on every link opened
//   register / unregister   -> refused: the packaging declares the scheme
(() => {
  const shell = window.__QV_SHELL__;
  if (!shell || typeof shell.invoke !== 'function' || window.__QV_SHELL_DEEP_LINK__) return;
  const { invoke, listen } = shell;
  const EVENT = 'deep-link://new-url';
  Object.defineProperty(window, '__QV_SHELL_DEEP_LINK__', {
    value: Object.freeze({
      getCurrent: () => invoke('deep_link.get_current', {}),
      isRegistered: (scheme) => invoke('deep_link.is_registered', { scheme }),
      register: (scheme) => invoke('deep_link.register', { scheme }),
      unregister: (scheme) => invoke('deep_link.unregister', { scheme }),
      onOpenUrl: (handler) => listen(EVENT, (urls) => handler(urls)),
    }),
  });
})();
