// Opening an address in the system's default application.
import { invoke } from './core.js'

// Opens `url`; rejects with the host's text when the address is refused or cannot be opened.
export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url })
}
