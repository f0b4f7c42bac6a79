// A stand-in for the host's side of the page bridge, for tests. Loaded as a plain script (in
// the browser, before the page) or imported (in component tests); either way it defines
// globalThis.installQuarrowFakeHost(), which puts a fresh fake window.__QUARROW_INTERNALS__ in
// place and returns its controls:
//   calls       every call the page made, as {cmd, args} (args copied as they travel as JSON)
//   answers     command name -> function(args) giving the answer (a value or a promise);
//               throwing or rejecting rejects the page's call; a missing name is "not found"
//   emit(event, payload)  delivers a host event to the page's listeners of that name
//   listeners() the event names currently listened to
//   callbacks() the number of registered callbacks
globalThis.installQuarrowFakeHost = function installQuarrowFakeHost() {
  const callbacks = new Map()
  const listeners = new Map()
  let nextCallbackId = 1
  let nextEventId = 1

  const host = {
    calls: [],
    answers: {},
    emit(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event !== event) continue
        const entry = callbacks.get(listener.handler)
        if (!entry) continue
        if (entry.once) callbacks.delete(listener.handler)
        entry.fn({ event, id, payload })
      }
    },
    listeners: () => [...listeners.values()].map((listener) => listener.event),
    callbacks: () => callbacks.size,
  }

  function answer(cmd, args) {
    if (cmd === 'plugin:event|listen') {
      const id = nextEventId++
      listeners.set(id, { event: args.event, handler: args.handler })
      return id
    }
    if (cmd === 'plugin:event|unlisten') {
      listeners.delete(args.eventId)
      return null
    }
    const handler = host.answers[cmd]
    if (!handler) throw `Command ${cmd} not found`
    return handler(args)
  }

  window.__QUARROW_INTERNALS__ = {
    invoke(cmd, args = {}) {
      const copied = JSON.parse(JSON.stringify(args))
      host.calls.push({ cmd, args: copied })
      return new Promise((resolve) => resolve(answer(cmd, copied)))
    },
    transformCallback(fn, once = false) {
      const id = nextCallbackId++
      callbacks.set(id, { fn, once })
      return id
    },
    unregisterCallback(id) {
      callbacks.delete(id)
    },
  }
  return host
}
