// Builds the page into dist/: index.html, one script bundle and one style sheet under assets/
// (names carry eight hex digits of their content), the page icon vite.svg and its copy.
import { readFileSync } from 'node:fs'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

const kIconCopyName = 'quarrow.svg'

// The maker's web host is a build setting of the program's (QUARROW_MAKER_HOST in CMake); the
// CMake build passes it to every build and test run of the page, so both use one value.
const makerHost = process.env.QUARROW_MAKER_HOST
if (!makerHost) {
  throw new Error('QUARROW_MAKER_HOST is not set: build and test the page through CMake, which passes it in')
}

// Emits a byte-identical copy of the page icon at the top of dist/.
function iconCopy() {
  return {
    name: 'quarrow-icon-copy',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: kIconCopyName,
        source: readFileSync(new URL('./public/vite.svg', import.meta.url)),
      })
    },
  }
}

// The host serves the page from its own scheme, where the style sheet is a same-origin
// request: only the module script is loaded with the cross-origin attribute.
function plainStyleSheetLink() {
  return {
    name: 'quarrow-plain-stylesheet-link',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => html.replace(/<link rel="stylesheet" crossorigin href=/g, '<link rel="stylesheet" href='),
    },
  }
}

export default defineConfig({
  plugins: [vue(), iconCopy(), plainStyleSheetLink()],
  define: { __QUARROW_MAKER_HOST__: JSON.stringify(makerHost) },
  build: {
    // The page is one bundle by design: it is compiled into the executable, never downloaded.
    chunkSizeWarningLimit: 1024,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
        hashCharacters: 'hex',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.js'],
    server: { deps: { inline: ['element-plus'] } },
  },
})
