// Browser tests of the built page (dist/) in Debian's Chromium, with the fake host injected
// before the page's script runs. The idle screenshot is written to QUARROW_SCREENSHOT_DIR
// (the build folder under CTest) for a person to look at.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { mkdir, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const kFrontend = fileURLToPath(new URL('../..', import.meta.url))
const kDist = join(kFrontend, 'dist')
const kFakeHost = join(kFrontend, 'tests', 'fake_host.js')
const kScreenshotDir = process.env.QUARROW_SCREENSHOT_DIR || tmpdir()
const kChromium = '/usr/bin/chromium'
const kArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]
const kTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
}

// Serves dist/ at absolute paths, as the host's own scheme does.
function serveDist() {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname))
    const file = join(kDist, path === '/' ? 'index.html' : path)
    if (!file.startsWith(kDist) || !existsSync(file)) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { 'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream' })
    response.end(readFileSync(file))
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

let server
let base
let profile
let context

before(async () => {
  assert.ok(existsSync(join(kDist, 'index.html')), 'dist/ is not built: run npm run build')
  server = await serveDist()
  base = `http://127.0.0.1:${server.address().port}`
  profile = mkdtempSync(join(tmpdir(), 'quarrow-chromium-'))
  context = await chromium.launchPersistentContext(profile, {
    executablePath: kChromium,
    args: kArgs,
    headless: true,
    viewport: { width: 600, height: 450 },
  })
  await context.addInitScript({ path: kFakeHost })
  await context.addInitScript(() => {
    window.__fakeHost = window.installQuarrowFakeHost()
    window.__fakeHost.answers.request_version = () => ({ status: 201, url: '', notes: '' })
    window.__fakeHost.answers.check_outputs = () => []
    window.__fakeHost.answers.cancel_split = () => null
  })
})

after(async () => {
  await context?.close()
  server?.close()
  if (profile) rmSync(profile, { recursive: true, force: true })
})

async function openPage() {
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (error) => errors.push(error.message))
  await page.goto(`${base}/index.html`)
  await page.getByText('选择需要分割的XML文件（必选）').waitFor()
  return { page, errors }
}

// Counts the distinct colours of a PNG by drawing it in a blank page.
async function distinctColours(png) {
  const page = await context.newPage()
  try {
    return await page.evaluate(async (dataUrl) => {
      const image = new Image()
      image.src = dataUrl
      await image.decode()
      const canvas = document.createElement('canvas')
      canvas.width = image.width
      canvas.height = image.height
      const context2d = canvas.getContext('2d')
      context2d.drawImage(image, 0, 0)
      const data = context2d.getImageData(0, 0, image.width, image.height).data
      const colours = new Set()
      for (let i = 0; i < data.length; i += 4) colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2])
      return colours.size
    }, `data:image/png;base64,${png.toString('base64')}`)
  } finally {
    await page.close()
  }
}

async function box(locator) {
  const b = await locator.boundingBox()
  assert.ok(b, 'element is not rendered')
  return b
}

describe('built files', () => {
  it('names the bundle and style sheet by content, and has two identical icons', () => {
    const top = readdirSync(kDist).sort()
    assert.deepEqual(top, ['assets', 'index.html', 'quarrow.svg', 'vite.svg'])
    const assets = readdirSync(join(kDist, 'assets')).map((f) => f.replace(/-[0-9a-f]{8}\./, '-HASH.')).sort()
    assert.deepEqual(assets, ['index-HASH.css', 'index-HASH.js'])
    const icon = readFileSync(join(kDist, 'vite.svg'))
    assert.ok(icon.equals(readFileSync(join(kDist, 'quarrow.svg'))))
    const svg = icon.toString()
    assert.match(svg, /^<svg [^>]*width="64" height="64"/)
    assert.equal(svg.match(/<image /g)?.length, 1)
    assert.match(svg, /href="data:image\/png;base64,/)
  })

  it('has the start document in its order, without inline script or style', async () => {
    const page = await context.newPage()
    const html = readFileSync(join(kDist, 'index.html'), 'utf8')
    const shape = await page.evaluate((text) => {
      const doc = new DOMParser().parseFromString(text, 'text/html')
      const describe = (e) =>
        [e.tagName.toLowerCase(), ...[...e.attributes].map((a) => `${a.name}=${a.value}`)].join(' ')
      return {
        doctype: doc.doctype?.name,
        lang: doc.documentElement.lang,
        head: [...doc.head.children].map(describe),
        title: doc.title,
        body: doc.body.innerHTML.trim(),
        inline: doc.querySelectorAll('style, [style], script:not([src])').length,
      }
    }, html)
    const assets = readdirSync(join(kDist, 'assets'))
    const js = assets.find((f) => f.endsWith('.js'))
    const css = assets.find((f) => f.endsWith('.css'))
    assert.deepEqual(shape, {
      doctype: 'html',
      lang: 'zh',
      head: [
        'meta charset=UTF-8',
        'link rel=icon type=image/svg+xml href=/vite.svg',
        'meta name=viewport content=width=device-width, initial-scale=1.0',
        'title',
        `script type=module crossorigin= src=/assets/${js}`,
        `link rel=stylesheet href=/assets/${css}`,
      ],
      title: 'Quarrow',
      body: '<div id="app"></div>',
      inline: 0,
    })
    await page.close()
  })
})

describe('idle page', () => {
  it('loads its script, style sheet and icon, and is not blank', async () => {
    const { page, errors } = await openPage()
    assert.equal(await page.title(), 'Quarrow')
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor)
    assert.equal(background, 'rgb(244, 244, 245)')
    const icon = await page.evaluate(async () => (await fetch('/vite.svg')).status)
    assert.equal(icon, 200)

    const png = await page.screenshot()
    await mkdir(kScreenshotDir, { recursive: true })
    await writeFile(join(kScreenshotDir, 'page-idle.png'), png)
    assert.ok((await distinctColours(png)) > 20, 'the screenshot is nearly one colour')
    assert.deepEqual(errors, [])
    await page.close()
  })

  it('keeps the field and its button in one row, and the footer groups apart', async () => {
    const { page } = await openPage()
    const field = await box(page.locator('.el-row > .el-col').nth(0))
    const button = await box(page.locator('.el-row > .el-col').nth(1))
    assert.equal(Math.round(field.y), Math.round(button.y))
    assert.ok(field.x + field.width <= button.x + 1, 'the button column starts after the field column')
    assert.ok(button.x + button.width <= 600, 'the button column fits the window')
    // Spans 20 and 4 of 24 at the minimum window width.
    assert.ok(Math.abs(field.width / button.width - 5) < 0.01, `${field.width} : ${button.width}`)

    const agree = await box(page.locator('.el-checkbox'))
    const confirm = await box(page.getByRole('button', { name: '确认' }))
    const cancel = await box(page.getByRole('button', { name: '取消', exact: true }))
    const footer = await box(page.locator('.dialog-footer'))
    assert.ok(agree.x - footer.x < 5, 'the agreement box sits at the left')
    assert.ok(footer.x + footer.width - (cancel.x + cancel.width) < 5, '取消 sits at the right')
    assert.ok(confirm.x < cancel.x && confirm.x > agree.x + agree.width, '确认 before 取消, right of the box')
    assert.ok(footer.y + footer.height <= 450, 'the footer is inside the window')
    await page.close()
  })
})

describe('busy overlay', () => {
  it('shows the progress texts and leaves 取消分割 clickable above it', async () => {
    const { page } = await openPage()
    await page.evaluate(() => {
      const host = window.__fakeHost
      host.answers['plugin:dialog|open'] = () => '/data/ledger.xml'
      host.answers.splitter_file = () =>
        new Promise((resolve, reject) => {
          host.finishSplit = { resolve, reject }
        })
    })
    await page.getByRole('button', { name: '选择文件' }).click()
    await page.locator('.el-checkbox').click()
    await page.getByRole('button', { name: '确认' }).click()

    const overlay = page.locator('.el-loading-mask')
    await overlay.getByText('请稍后……正在处理……').waitFor()
    const background = await overlay.evaluate((e) => getComputedStyle(e).backgroundColor)
    assert.equal(background, 'rgba(0, 0, 0, 0.7)')
    await page.evaluate(() => window.__fakeHost.emit('percentage', '37%'))
    await overlay.getByText('37%').waitFor()
    await page.waitForTimeout(500) // let the overlay finish fading in for the picture
    await page.screenshot({ path: join(kScreenshotDir, 'page-busy.png') })

    // The floating button is the topmost element at its own centre, so a click reaches it.
    const cancel = page.locator('.cancel-split-btn')
    const b = await box(cancel)
    const hit = await page.evaluate(
      ({ x, y }) => document.elementFromPoint(x, y)?.closest('.cancel-split-btn') !== null,
      { x: b.x + b.width / 2, y: b.y + b.height / 2 },
    )
    assert.ok(hit, 'the overlay covers 取消分割')
    assert.ok(b.x + b.width <= 600 - 20 && b.y + b.height <= 450 - 70, 'bottom right, inside the window')
    await cancel.click()
    assert.deepEqual(await page.evaluate(() => window.__fakeHost.calls.at(-1)), { cmd: 'cancel_split', args: {} })

    await page.evaluate(() => window.__fakeHost.finishSplit.reject('已取消分割'))
    await page.locator('.el-message--info').getByText('已取消分割').waitFor()
    await overlay.waitFor({ state: 'detached' })
    assert.equal(await cancel.count(), 0)
    await page.close()
  })
})
