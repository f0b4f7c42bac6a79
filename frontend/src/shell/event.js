// Subscriptions to host events, through the event plugin's listen and unlisten commands.
import { invoke, transformCallback, unregisterCallback } from './core.js'

// Calls `handler({event, id, payload})` for every event named `event` from any source;
// resolves, once the host has confirmed, with a function that ends the subscription.
export async function listen(event, handler) {
  const handlerId = transformCallback(handler)
  let eventId
  try {
    eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId })
  } catch (error) {
    unregisterCallback(handlerId)
    throw error
  }
  return () => {
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {})
    unregisterCallback(handlerId)
  }
}
