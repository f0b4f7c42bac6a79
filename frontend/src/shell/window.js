// The window that shows the page. The program has one window, labelled "main".
import { invoke } from './core.js'

const kMainLabel = 'main'

// Returns the handle of the window in which the page runs.
export function getCurrentWindow() {
  return {
    label: kMainLabel,
    // Closes the window, which ends the program; resolves when the host has taken the call.
    close() {
      return invoke('plugin:window|close', { label: kMainLabel })
    },
  }
}
