// Addresses the page links to; both live on web hosts of their makers.

// Article on exporting data in the national-standard interface backup format.
export const kHelpArticleUrl = 'https://audit-software.example.com/help/national-standard-backup-export'

// Download page opened when an update answer names no address of its own, on the maker's web
// host (the build setting QUARROW_MAKER_HOST, which the program's update check shares).
export const kDefaultDownloadPage = `https://${__QUARROW_MAKER_HOST__}/tools/quarrow`
