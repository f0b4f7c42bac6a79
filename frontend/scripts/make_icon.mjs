// Draws the page icon (a sheet of paper cut in two on a blue tile) as a 64x64 PNG and writes
// it, wrapped in an SVG image, to public/vite.svg. Run by hand when the picture changes:
//   node scripts/make_icon.mjs
import { writeFileSync } from 'node:fs'
import { deflateSync } from 'node:zlib'

const kSize = 64
const kBlue = [0x40, 0x9e, 0xff, 0xff]
const kWhite = [0xff, 0xff, 0xff, 0xff]
const kLine = [0xa0, 0xcf, 0xff, 0xff]

const pixels = new Uint8Array(kSize * kSize * 4)

function fill(x0, y0, x1, y1, colour, inside = () => true) {
  for (let y = y0; y < y1; ++y) {
    for (let x = x0; x < x1; ++x) {
      if (inside(x, y)) pixels.set(colour, (y * kSize + x) * 4)
    }
  }
}

// Rounded tile: a pixel is inside when it is no farther than the radius from the inner square.
function roundedInside(x0, y0, x1, y1, radius) {
  return (x, y) => {
    const dx = Math.max(x0 + radius - (x + 0.5), 0, x + 0.5 - (x1 - radius))
    const dy = Math.max(y0 + radius - (y + 0.5), 0, y + 0.5 - (y1 - radius))
    return dx * dx + dy * dy <= radius * radius
  }
}

fill(2, 2, 62, 62, kBlue, roundedInside(2, 2, 62, 62, 12))
// Upper half of the sheet, with its top-right corner folded away.
fill(18, 12, 46, 29, kWhite, (x, y) => x - 38 < y - 12 + 0.5)
// Lower half of the sheet.
fill(18, 35, 46, 52, kWhite)
for (const y of [18, 23, 41, 46]) fill(22, y, 42, y + 2, kLine)

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(bytes) {
  let c = 0xffffffff
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const out = Buffer.alloc(body.length + 8)
  out.writeUInt32BE(data.length, 0)
  body.copy(out, 4)
  out.writeUInt32BE(crc32(body), body.length + 4)
  return out
}

const header = Buffer.alloc(13)
header.writeUInt32BE(kSize, 0)
header.writeUInt32BE(kSize, 4)
header[8] = 8 // bits per channel
header[9] = 6 // RGBA
const rows = Buffer.alloc(kSize * (kSize * 4 + 1))
for (let y = 0; y < kSize; ++y) {
  // Each row starts with filter type 0 (none).
  Buffer.from(pixels.buffer, y * kSize * 4, kSize * 4).copy(rows, y * (kSize * 4 + 1) + 1)
}
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', header),
  chunk('IDAT', deflateSync(rows, { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
])

const svg =
  '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">' +
  `<image width="64" height="64" href="data:image/png;base64,${png.toString('base64')}"/>` +
  '</svg>\n'
writeFileSync(new URL('../public/vite.svg', import.meta.url), svg)
