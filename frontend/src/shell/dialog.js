// The native file dialog.
import { invoke } from './core.js'

// Shows the open dialog with `options` as given; resolves with the chosen path, or null when
// the user cancelled. Rejects with {kind: 'pathNotUtf8'} when the chosen path is not UTF-8.
export function open(options = {}) {
  return invoke('plugin:dialog|open', { options })
}
