// The page's end of the command bridge: every call to the host goes through the object that
// the host injects as window.__QUARROW_INTERNALS__ (see src/shell/PROTOCOL.md at the top of
// the repository). These wrappers add nothing but a rejected promise when it is missing.

function internals() {
  const bridge = window.__QUARROW_INTERNALS__
  if (!bridge) throw new Error('the host bridge is not available')
  return bridge
}

// Calls a host command; resolves with its JSON answer, rejects with the host's rejection text.
export async function invoke(command, args = {}) {
  return internals().invoke(command, args)
}

// Registers `handler` for later calls by the host; returns its id (once: dropped after one call).
export function transformCallback(handler, once = false) {
  return internals().transformCallback(handler, once)
}

// Forgets a callback id; the host's later deliveries to it are dropped.
export function unregisterCallback(id) {
  internals().unregisterCallback(id)
}
