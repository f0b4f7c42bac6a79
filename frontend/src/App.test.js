// Component tests of the page against a recording fake host: what the page sends, and what it
// shows for each answer.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import ElementPlus, { ElMessage, ElMessageBox } from 'element-plus'
import '../tests/fake_host.js'
import App from './App.vue'
import { kDefaultDownloadPage, kHelpArticleUrl } from './settings.js'

const kPath = '/data/ledger.xml'

let host
let wrapper

// A promise with its settle functions, for answers the test releases later.
function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

// Waits until `condition()` holds, for library work that takes a few timer turns.
async function until(condition) {
  for (let i = 0; i < 100 && !condition(); ++i) await new Promise((resolve) => setTimeout(resolve, 10))
}

async function settle() {
  await flushPromises()
  await new Promise((resolve) => setTimeout(resolve, 0))
  await flushPromises()
}

async function mountApp() {
  wrapper = mount(App, { global: { plugins: [ElementPlus] }, attachTo: document.body })
  await settle()
}

function button(text) {
  const found = wrapper.findAll('button').find((b) => b.text() === text)
  if (!found) throw new Error(`no button ${text}`)
  return found
}

function commands() {
  return host.calls.map((call) => call.cmd)
}

function callsOf(cmd) {
  return host.calls.filter((call) => call.cmd === cmd)
}

async function chooseFile(path) {
  host.answers['plugin:dialog|open'] = () => path
  await button('选择文件').trigger('click')
  await settle()
}

async function setAgreed(value) {
  await wrapper.find('.el-checkbox input').setValue(value)
  await settle()
}

async function readyToSplit() {
  await chooseFile(kPath)
  await setAgreed(true)
}

// Element Plus hides closed boxes and overlays before it removes them.
function shown(element) {
  for (let e = element; e; e = e.parentElement) {
    if (e.style?.display === 'none') return false
  }
  return true
}

// The open message box as text: title, type, message (line breaks as "\n") and buttons.
function messageBox() {
  const box = [...document.querySelectorAll('.el-message-box')].find(shown)
  if (!box) return null
  const status = box.querySelector('.el-message-box__status')
  const type = status ? [...status.classList].find((c) => c.startsWith('el-message-box-icon--')) : undefined
  const message = box.querySelector('.el-message-box__message p')
  const lines = []
  let line = ''
  for (const node of message.childNodes) {
    if (node.nodeName === 'BR') {
      lines.push(line)
      line = ''
    } else {
      line += node.textContent
    }
  }
  lines.push(line)
  return {
    title: box.querySelector('.el-message-box__title').textContent.trim(),
    type: type?.slice('el-message-box-icon--'.length),
    message: lines.join('\n'),
    buttons: [...box.querySelectorAll('.el-message-box__btns button')].map((b) => b.textContent.trim()),
  }
}

async function pressBoxButton(text) {
  const found = [...document.querySelectorAll('.el-message-box__btns button')].find(
    (b) => b.textContent.trim() === text,
  )
  found.click()
  await settle()
}

function toasts() {
  return [...document.querySelectorAll('.el-message')].map((toast) => {
    const type = [...toast.classList].find((c) => c.startsWith('el-message--'))
    return `${type.slice('el-message--'.length)}: ${toast.querySelector('.el-message__content').textContent}`
  })
}

function overlayText() {
  const masks = [...document.querySelectorAll('.el-loading-mask')].filter(shown)
  return masks.length === 0 ? null : masks[0].querySelector('.el-loading-text')?.textContent
}

beforeEach(() => {
  host = installQuarrowFakeHost()
  host.answers.request_version = () => ({ status: 201, url: '', notes: '' })
  host.answers.check_outputs = () => []
  host.answers.cancel_split = () => null
  host.answers['plugin:opener|open_url'] = () => null
  host.answers['plugin:window|close'] = () => null
})

afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  ElMessageBox.close()
  ElMessage.closeAll()
  await new Promise((resolve) => setTimeout(resolve, 450))
  document.body.innerHTML = ''
})

describe('mounting', () => {
  it('listens to the progress event, then asks for the update check', async () => {
    await mountApp()
    expect(host.calls.slice(0, 2)).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'percentage', target: { kind: 'Any' }, handler: 1 } },
      { cmd: 'request_version', args: {} },
    ])
  })

  it('sizes the help area from the window height and follows resizes', async () => {
    await mountApp()
    const wrap = () => wrapper.find('.el-scrollbar__wrap').element.style.maxHeight
    expect(wrap()).toBe(`${window.innerHeight - 285}px`)
    window.innerHeight = 600
    window.dispatchEvent(new Event('resize'))
    await settle()
    expect(wrap()).toBe('315px')
  })

  it('drops its listeners when unmounted', async () => {
    await mountApp()
    const eventId = 1
    wrapper.unmount()
    wrapper = undefined
    await settle()
    expect(host.calls.at(-1)).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'percentage', eventId } })
    expect(host.listeners()).toEqual([])
    expect(host.callbacks()).toBe(0)
  })
})

describe('texts', () => {
  it('shows the dividers, the field and the help card word for word', async () => {
    await mountApp()
    expect(wrapper.findAll('.el-divider__text').map((d) => d.text())).toEqual(['选择需要分割的XML文件（必选）', '说明'])
    expect(wrapper.find('input[type="text"]').attributes('placeholder')).toBe('请选择文件')
    expect(wrapper.find('.el-checkbox').text()).toBe('同意声明')
    expect(wrapper.find('.el-card').element.textContent).toBe(
      [
        '功能介绍：',
        '该软件是对鼎信诺前端取数工具无法对超过100MB的xml文件取数的工具，即解决该错误：R0000"Application terminated. Error: Error calling method of a PBNI object"。将超过100MB的xml文件自动分割成小于100MB的文件，并将编码转为UTF-8格式，无需手工对分割文件进行处理，即可使鼎信诺前端工具成功取数。',
        '使用方法：',
        '1、选取xml文件；',
        '2、点击确定；',
        ' 3、使用鼎信诺前端取数工具，按照取数工具的说明进行取数（国家标准接口备份格式如何取数？）； ',
        '声明',
        '一、 无害原则',
        '任何人不得使用该软件进行任何违反法律的行为，否则请自觉停止使用该软件。',
        '二、 免责原则',
        '三、 无毒原则',
        '该软件完全无害且不含有任何有害代码，但不对任何第三方篡改版本作出保证，请知悉。',
        '四、 隐私原则',
        '该软件的所有发布版本不会收集用户隐私信息。',
      ].join(''),
    )
    expect(wrapper.find('.el-card').findAll('br')).toHaveLength(2 + 7)
  })
})

describe('update check', () => {
  const cases = [
    {
      name: 'newer version',
      answer: () => ({ status: 200, url: 'https://quarrow.example.com/d/0.2.0', notes: 'faster' }),
      link: 'faster',
      toasts: [],
    },
    { name: 'up to date', answer: () => ({ status: 201, url: '', notes: '' }), link: null, toasts: [] },
    {
      name: 'check failed',
      answer: () => ({ status: 202, url: '', notes: '' }),
      link: null,
      toasts: ['info: 版本检查失败，请检查网络后重启程序重试'],
    },
    {
      name: 'newer version without url or notes',
      answer: () => ({ status: 200 }),
      link: '',
      toasts: [],
    },
    {
      name: 'request fails',
      answer: () => {
        throw 'Command request_version not found'
      },
      link: null,
      toasts: [],
    },
  ]
  for (const c of cases) {
    it(c.name, async () => {
      host.answers.request_version = c.answer
      await mountApp()
      const link = wrapper.find('.blinking-link')
      expect(link.exists() ? link.attributes('title') : null).toBe(c.link)
      if (link.exists()) expect(link.text()).toBe('有新版本更新')
      expect(toasts()).toEqual(c.toasts)
    })
  }

  const openCases = [
    { name: 'own address', url: 'https://quarrow.example.com/d/0.2.0', opened: 'https://quarrow.example.com/d/0.2.0' },
    { name: 'empty address', url: '', opened: kDefaultDownloadPage },
  ]
  for (const c of openCases) {
    it(`opens the download page and closes the window: ${c.name}`, async () => {
      host.answers.request_version = () => ({ status: 200, url: c.url, notes: 'n' })
      await mountApp()
      await wrapper.find('.blinking-link').trigger('click')
      await settle()
      expect(host.calls.slice(-2)).toEqual([
        { cmd: 'plugin:opener|open_url', args: { url: c.opened } },
        { cmd: 'plugin:window|close', args: { label: 'main' } },
      ])
    })
  }

  it('keeps the window open when the download page cannot be opened', async () => {
    host.answers.request_version = () => ({ status: 200, url: 'ftp://quarrow.example.com/x', notes: '' })
    host.answers['plugin:opener|open_url'] = ({ url }) => {
      throw `Not allowed to open url ${url}`
    }
    await mountApp()
    await wrapper.find('.blinking-link').trigger('click')
    await settle()
    expect(toasts()).toEqual(['error: 打开浏览器失败：Not allowed to open url ftp://quarrow.example.com/x'])
    expect(commands()).not.toContain('plugin:window|close')
  })
})

describe('help link', () => {
  it('opens the help article, and says so when it cannot', async () => {
    await mountApp()
    const link = wrapper.find('.el-link')
    expect(link.text()).toBe('国家标准接口备份格式如何取数？')
    await link.trigger('click')
    await settle()
    expect(host.calls.at(-1)).toEqual({ cmd: 'plugin:opener|open_url', args: { url: kHelpArticleUrl } })
    expect(toasts()).toEqual([])

    host.answers['plugin:opener|open_url'] = () => {
      throw 'no browser'
    }
    await link.trigger('click')
    await settle()
    expect(toasts()).toEqual(['error: 打开浏览器失败：no browser'])
    expect(commands()).not.toContain('plugin:window|close')
  })
})

describe('file choice and the confirm button', () => {
  it('asks the dialog for one XML file and shows the path', async () => {
    await mountApp()
    await chooseFile(kPath)
    expect(callsOf('plugin:dialog|open')).toEqual([
      { cmd: 'plugin:dialog|open', args: { options: { filters: [{ name: 'XML Files', extensions: ['xml'] }] } } },
    ])
    expect(wrapper.find('input[type="text"]').element.value).toBe(kPath)
  })

  it('empties the field when the dialog is cancelled, keeps it when the dialog fails', async () => {
    await mountApp()
    await chooseFile(kPath)
    host.answers['plugin:dialog|open'] = () => {
      throw 'dialog broke'
    }
    await button('选择文件').trigger('click')
    await settle()
    expect(wrapper.find('input[type="text"]').element.value).toBe(kPath)
    expect(toasts()).toEqual([])
    await chooseFile(null)
    expect(wrapper.find('input[type="text"]').element.value).toBe('')
  })

  it('enables 确认 only with a file and the agreement', async () => {
    await mountApp()
    const disabled = () => button('确认').attributes('disabled') !== undefined
    expect(disabled()).toBe(true)
    await chooseFile(kPath)
    expect(disabled()).toBe(true)
    await setAgreed(true)
    expect(disabled()).toBe(false)
    await setAgreed(false)
    expect(disabled()).toBe(true)
    await setAgreed(true)
    await chooseFile(null)
    expect(disabled()).toBe(true)
  })

  it('shows the required-field message when the empty field loses focus', async () => {
    await mountApp()
    const input = wrapper.find('input[type="text"]')
    await input.trigger('focus')
    await input.trigger('blur')
    await until(() => wrapper.find('.el-form-item__error').exists())
    expect(wrapper.find('.el-form-item__error').text()).toBe('请选择文件')
  })

  it('closes the window with 取消', async () => {
    await mountApp()
    await chooseFile(kPath)
    await button('取消').trigger('click')
    await settle()
    expect(host.calls.at(-1)).toEqual({ cmd: 'plugin:window|close', args: { label: 'main' } })
  })
})

describe('split', () => {
  const names = (count) => Array.from({ length: count }, (_, i) => `ledger_${i + 1}.xml`)

  it('starts at once when no outputs exist, and reports noop', async () => {
    host.answers.splitter_file = () => ({ status: 'noop', outputs: [], stale: [] })
    await mountApp()
    await readyToSplit()
    await button('确认').trigger('click')
    await settle()
    expect(host.calls.slice(-2)).toEqual([
      { cmd: 'check_outputs', args: { filePath: kPath } },
      { cmd: 'splitter_file', args: { filePath: kPath } },
    ])
    expect(messageBox()).toEqual({ title: '提示', type: 'info', message: '文件符合要求，无需分割。', buttons: ['OK'] })
    expect(overlayText()).toBe(null)
    expect(wrapper.find('.cancel-split-btn').exists()).toBe(false)
  })

  const questionCases = [
    { name: 'one name', count: 1, message: ['以下文件将被覆盖：', ...names(1)] },
    { name: 'ten names', count: 10, message: ['以下文件将被覆盖：', ...names(10)] },
    { name: 'eleven names', count: 11, message: ['以下文件将被覆盖：', ...names(10), '……等共 11 个文件'] },
  ]
  for (const c of questionCases) {
    it(`asks before overwriting: ${c.name}`, async () => {
      host.answers.check_outputs = () => names(c.count)
      host.answers.splitter_file = () => ({ status: 'completed', outputs: names(2), stale: [] })
      await mountApp()
      await readyToSplit()
      await button('确认').trigger('click')
      await settle()
      expect(messageBox()).toEqual({
        title: '覆盖确认',
        type: 'warning',
        message: c.message.join('\n'),
        buttons: ['取消', '继续'],
      })
      expect(commands()).not.toContain('splitter_file')
      await pressBoxButton('继续')
      expect(callsOf('splitter_file')).toHaveLength(1)
    })
  }

  it('starts nothing and shows nothing when the question is answered 取消', async () => {
    host.answers.check_outputs = () => names(2)
    await mountApp()
    await readyToSplit()
    await button('确认').trigger('click')
    await settle()
    await pressBoxButton('取消')
    await new Promise((resolve) => setTimeout(resolve, 450))
    expect(commands()).not.toContain('splitter_file')
    expect(messageBox()).toBe(null)
    expect(toasts()).toEqual([])
    expect(overlayText()).toBe(null)
  })

  it('reports a failed listing of the outputs and starts nothing', async () => {
    host.answers.check_outputs = () => {
      throw '无法读取目录：Permission denied'
    }
    await mountApp()
    await readyToSplit()
    await button('确认').trigger('click')
    await settle()
    expect(toasts()).toEqual(['error: 检查输出文件失败：无法读取目录：Permission denied'])
    expect(commands()).not.toContain('splitter_file')
  })

  const outcomeCases = [
    {
      name: 'completed',
      answer: () => ({ status: 'completed', outputs: names(3), stale: [] }),
      box: { title: '完成', type: 'success', message: '分割完成，共生成 3 个文件。', buttons: ['OK'] },
      toasts: [],
    },
    {
      name: 'completed with stale outputs',
      answer: () => ({ status: 'completed', outputs: names(3), stale: ['ledger_4.xml', 'ledger_5.xml'] }),
      box: {
        title: '完成',
        type: 'success',
        message:
          '分割完成，共生成 3 个文件。\n注意：目录中还有 2 个更早的高编号输出文件（如 ledger_4.xml），本次未覆盖，可能已过期，请自行确认。',
        buttons: ['OK'],
      },
      toasts: [],
    },
    {
      name: 'failure',
      answer: () => {
        throw 'XML 解析出错，文件可能已损坏：<b>bad</b>\nline 3'
      },
      box: { title: '错误', type: 'error', message: 'XML 解析出错，文件可能已损坏：<b>bad</b>\nline 3', buttons: ['OK'] },
      toasts: [],
    },
    {
      name: 'busy',
      answer: () => {
        throw '已有分割任务正在进行，请等待其完成'
      },
      box: { title: '错误', type: 'error', message: '已有分割任务正在进行，请等待其完成', buttons: ['OK'] },
      toasts: [],
    },
    {
      name: 'cancelled',
      answer: () => {
        throw '已取消分割'
      },
      box: null,
      toasts: ['info: 已取消分割'],
    },
  ]
  for (const c of outcomeCases) {
    it(`shows the outcome: ${c.name}`, async () => {
      host.answers.splitter_file = c.answer
      await mountApp()
      await readyToSplit()
      await button('确认').trigger('click')
      await settle()
      expect(messageBox()).toEqual(c.box)
      expect(toasts()).toEqual(c.toasts)
      expect(wrapper.find('.cancel-split-btn').exists()).toBe(false)
    })
  }

  it('shows progress in the overlay and cancels on request', async () => {
    const split = deferred()
    host.answers.splitter_file = () => split.promise
    await mountApp()
    host.emit('percentage', '1%')
    await readyToSplit()
    await button('确认').trigger('click')
    await settle()
    expect(overlayText()).toBe('请稍后……正在处理……')
    expect(wrapper.find('.cancel-split-btn').text()).toBe('取消分割')

    for (const text of ['12%', '请稍后……正在生成第2个文件：ledger_2.xml', '13%']) {
      host.emit('percentage', text)
      await settle()
      expect(overlayText()).toBe(text)
    }

    // A second click while the split runs starts nothing.
    await button('确认').trigger('click')
    await settle()
    expect(callsOf('check_outputs')).toHaveLength(1)

    await wrapper.find('.cancel-split-btn').trigger('click')
    await settle()
    expect(host.calls.at(-1)).toEqual({ cmd: 'cancel_split', args: {} })
    expect(overlayText()).toBe('13%')

    split.reject('已取消分割')
    await settle()
    expect(overlayText()).toBe(null)
    expect(toasts()).toEqual(['info: 已取消分割'])
    expect(messageBox()).toBe(null)
    expect(wrapper.find('.cancel-split-btn').exists()).toBe(false)

    host.emit('percentage', '14%')
    await new Promise((resolve) => setTimeout(resolve, 450))
    expect(document.body.textContent).not.toContain('14%')
  })

  it('ignores a failing cancel', async () => {
    const split = deferred()
    host.answers.splitter_file = () => split.promise
    host.answers.cancel_split = () => {
      throw 'gone'
    }
    await mountApp()
    await readyToSplit()
    await button('确认').trigger('click')
    await settle()
    await wrapper.find('.cancel-split-btn').trigger('click')
    await settle()
    expect(toasts()).toEqual([])
    expect(overlayText()).toBe('请稍后……正在处理……')
    split.resolve({ status: 'noop', outputs: [], stale: [] })
    await settle()
    expect(messageBox()?.title).toBe('提示')
  })
})
