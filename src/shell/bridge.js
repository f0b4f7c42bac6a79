// The page side of the command bridge, injected by the host into the top frame at document
// start, before any page script runs. Calls travel to the host's script message handler
// "quarrow" as JSON texts; the host answers by calling __deliver with a callback id.
(() => {
  'use strict';
  if (window.__QUARROW_INTERNALS__) return;

  const channel = window.webkit.messageHandlers.quarrow;
  const callbacks = new Map();
  // Ids start at a random point, so an answer still on its way to a document that was
  // replaced cannot reach a callback of the new document.
  let nextId = 1 + Math.floor(Math.random() * 2 ** 40);

  function transformCallback(fn, once = false) {
    const id = nextId++;
    callbacks.set(id, { fn, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return Array.from(new Uint8Array(args));
    if (ArrayBuffer.isView(args)) {
      return Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    }
    return null;
  }

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => {
        callbacks.delete(error);
        resolve(value);
      }, true);
      const error = transformCallback((value) => {
        callbacks.delete(callback);
        reject(value);
      }, true);
      let text;
      try {
        const bytes = bytesOf(args);
        text = JSON.stringify(bytes ? { cmd, bytes, callback, error }
                                    : { cmd, args, callback, error });
      } catch (e) {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(String(e));
        return;
      }
      channel.postMessage(text);
    });
  }

  function deliver(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(value);
  }

  window.__QUARROW_INTERNALS__ = Object.freeze({
    invoke,
    transformCallback,
    unregisterCallback,
    __deliver: deliver,
  });
})();
