// The native file dialog.
import { invoke } from './core.js'

// Shows the open dialog with `options` as given; resolves with the chosen path, or null when
// the user cancelled.
export function open(options = {}) {
  return invoke('plugin:dialog|open', { options })
}
