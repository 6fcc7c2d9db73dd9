// The browser page as a person uses it, in headless Chromium: files given
// through the file input and dropped, the downloads it makes read back and
// held byte for byte against the native command line's pages.
// Set by CTest (tests/web/CMakeLists.txt): VARNIM_SITE, VARNIM_NPM,
// VARNIM_CLI, VARNIM_SOURCE, VARNIM_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import { serveSite } from '../../scripts/serve-site.mjs';
import { launchChromium } from './browser.mjs';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run this through ctest --preset wasm`);
  return value;
};
const SITE = env('VARNIM_SITE');
const CLI = env('VARNIM_CLI');
const SOURCE = env('VARNIM_SOURCE');
const ARTIFACTS = env('VARNIM_ARTIFACTS');
if (!fs.existsSync(CLI)) throw new Error(`no command line at ${CLI}: build the native preset first`);
const { unzipSync } = createRequire(path.resolve(env('VARNIM_NPM'), 'package.json'))('fflate');

const EXAMPLES = ['dialog.cpp', 'hello.c', 'shapes.h', 'sjis.c'].map((name) => path.join(SOURCE, 'examples', name));
const PRESET = path.join(SOURCE, 'preset.txt');

// The check-box settings of interest, with the command line's flags for each.
const SETTINGS = [
  { name: 'start state', options: { br: false, crlf: true, html: true, crules: false }, flags: [] },
  { name: 'fragment', options: { br: false, crlf: true, html: false, crules: false }, flags: ['--fragment'] },
  { name: '<br> on', options: { br: true, crlf: true, html: true, crules: false }, flags: ['--br'] },
  { name: 'line ends off', options: { br: false, crlf: false, html: true, crules: false }, flags: ['--no-crlf'] },
  { name: 'compiler rules', options: { br: false, crlf: true, html: true, crules: true }, flags: ['--c-rules'] },
];
const START = SETTINGS[0];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'varnim-web-test-'));
let scratchCount = 0;
function scratchDir() {
  const dir = path.join(scratch, String(++scratchCount));
  fs.mkdirSync(dir);
  return dir;
}

// The command line's document for `source`, converted from a copy.
function cliPage(source, setting, keywords = PRESET) {
  const copy = path.join(scratchDir(), path.basename(source));
  fs.copyFileSync(source, copy);
  execFileSync(CLI, [...setting.flags, '--keywords', keywords, copy]);
  return fs.readFileSync(copy + (setting.options.html ? '.html' : '.txt'));
}

function pageName(source, setting) {
  return path.basename(source) + (setting.options.html ? '.html' : '.txt');
}

// Every finished download of the browser, in the order they finish.
class Downloads {
  #folder = scratchDir();
  #names = new Map();
  #done = [];
  #waiting = [];

  async watch(browser) {
    const session = await browser.target().createCDPSession();
    session.on('Browser.downloadWillBegin', (event) => this.#names.set(event.guid, event.suggestedFilename));
    session.on('Browser.downloadProgress', (event) => {
      if (event.state !== 'completed') return;
      const download = { name: this.#names.get(event.guid), bytes: fs.readFileSync(path.join(this.#folder, event.guid)) };
      const waiter = this.#waiting.shift();
      if (waiter) waiter(download);
      else this.#done.push(download);
    });
    await session.send('Browser.setDownloadBehavior',
      { behavior: 'allowAndName', downloadPath: this.#folder, eventsEnabled: true });
  }

  next() {
    if (this.#done.length > 0) return Promise.resolve(this.#done.shift());
    return new Promise((resolve) => this.#waiting.push(resolve));
  }

  assertNoneLeft() {
    assert.deepEqual(this.#done.map((download) => download.name), [], 'downloads nobody expected');
  }

  // After a failed test: what it left is no other test's.
  forget() {
    this.#done = [];
    this.#waiting = [];
  }
}

// The page in a tab of its own.
class VarnimPage {
  static async open(browser, site, { beforeLoad } = {}) {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1000, height: 900 });
    const problems = [];
    tab.on('pageerror', (error) => problems.push(error.message));
    if (beforeLoad) await tab.evaluateOnNewDocument(beforeLoad);
    await tab.goto(site.url);
    await tab.waitForFunction(() => document.body.dataset.ready === 'true');
    return new VarnimPage(tab, problems);
  }

  constructor(tab, problems) {
    this.tab = tab;
    this.problems = problems;
    this.runs = 0;
  }

  async setOptions(options) {
    for (const [id, checked] of Object.entries(options)) {
      if (await this.tab.$eval(`#${id}`, (box) => box.checked) !== checked) await this.tab.click(`#${id}`);
    }
  }

  async pick(...files) {
    await (await this.tab.$('#picker')).uploadFile(...files);
    await this.#finished();
  }

  // Drops paths (files or folders) as the desktop would: Chromium makes the
  // drag events and their DataTransfer itself.
  async drop(...paths) {
    const box = await (await this.tab.$('#drop')).boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const data = { items: [], files: paths, dragOperationsMask: 1 };
    await this.tab.mouse.dragEnter(at, data);
    await this.tab.mouse.dragOver(at, data);
    await this.tab.mouse.drop(at, data);
    await this.#finished();
  }

  // Drops the File objects that a file chooser made for `files`, through
  // dragenter, dragover and drop events of the page's own making; `meanwhile`
  // runs between the choosing and the drop.
  async dropChosen(files, meanwhile) {
    const chooser = await this.tab.evaluateHandle(() => {
      const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, hidden: true });
      document.body.append(input);
      return input;
    });
    await chooser.uploadFile(...files);
    meanwhile();
    await this.tab.evaluate((input) => {
      const transfer = new DataTransfer();
      for (const file of input.files) transfer.items.add(file);
      input.remove();
      const target = document.getElementById('drop');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
    }, chooser);
    await this.#finished();
  }

  async #finished() {
    const runs = ++this.runs;
    await this.tab.waitForFunction((n) => document.body.dataset.runs === String(n), { timeout: 60000 }, runs);
    assert.deepEqual(this.problems, [], 'errors in the page');
  }

  errorLines() {
    return this.tab.$$eval('#messages .error', (items) => items.map((item) => item.textContent));
  }

  text(selector) {
    return this.tab.$eval(selector, (element) => element.textContent);
  }

  // The preview frame's document: its charset and its text.
  async preview() {
    await this.tab.waitForFunction(() => document.getElementById('preview').src.startsWith('blob:'));
    const frame = await (await this.tab.$('#preview')).contentFrame();
    await frame.waitForFunction(() => document.readyState === 'complete' && document.body !== null);
    return frame.evaluate(() => ({ charset: document.characterSet, text: document.body.innerText }));
  }

  async screenshot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await this.tab.screenshot({ path: path.join(ARTIFACTS, name), fullPage: true });
  }

  close() {
    return this.tab.close();
  }
}

function unzipped(bytes) {
  return Object.entries(unzipSync(new Uint8Array(bytes))).map(([name, data]) => ({ name, bytes: Buffer.from(data) }));
}

// A source of a few MiB whose lines cross the 1 MiB steps in which the page
// reads: a CR LF split between two reads, a line of 1.5 MB over the next
// step, a CR that ends one read and is no line end, a block comment and a
// string running over several lines, and a Ctrl-Z with bytes after it that
// must not count.
function writeChunkEdgeSource(file) {
  const MiB = 1 << 20;
  const parts = [];
  let size = 0;
  const add = (text) => {
    parts.push(Buffer.from(text, 'latin1'));
    size += text.length;
  };
  const fillTo = (end) => {
    const line = 'int a<b;\t/* x */ "s\\"t" // c\r\n';
    while (size + line.length <= end) add(line);
    add('x'.repeat(end - size));
  };
  fillTo(MiB - 1);
  add(`\r\n${'long '.repeat(300000)}\n/* open\n`);
  fillTo(3 * MiB - 1);
  add('\rnot a line end\n*/ "runs\non" char\tx;\r\r\n lone\rcr\n');
  add('end\x1Aint after the end;\n');
  fs.writeFileSync(file, Buffer.concat(parts));
}

const site = await serveSite(SITE);
const downloads = new Downloads();
let browser;

before(async () => {
  browser = await launchChromium();
  await downloads.watch(browser);
});

afterEach(() => downloads.forget());

after(async () => {
  await browser?.close();
  await site.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

describe('pages equal the command line\'s', () => {
  test('through the file input, one file at a time, for each setting', async () => {
    const page = await VarnimPage.open(browser, site);
    const big = path.join(scratchDir(), 'chunk-edges.cpp');
    writeChunkEdgeSource(big);
    for (const setting of SETTINGS) {
      await page.setOptions(setting.options);
      for (const source of [EXAMPLES[0], big]) {
        await page.pick(source);
        const download = await downloads.next();
        assert.equal(download.name, pageName(source, setting), setting.name);
        assert.ok(download.bytes.equals(cliPage(source, setting)), `${path.basename(source)}, ${setting.name}`);
      }
    }
    downloads.assertNoneLeft();
    await page.close();
  });

  test('dropped together, as one ZIP in drop order, for each setting', async () => {
    const page = await VarnimPage.open(browser, site);
    const order = [EXAMPLES[3], EXAMPLES[0], EXAMPLES[2], EXAMPLES[1]];
    for (const setting of SETTINGS) {
      await page.setOptions(setting.options);
      await page.drop(...order);
      const zip = await downloads.next();
      assert.equal(zip.name, 'varnim.zip');
      const entries = unzipped(zip.bytes);
      assert.deepEqual(entries.map((entry) => entry.name), order.map((source) => pageName(source, setting)));
      for (const [index, entry] of entries.entries()) {
        assert.ok(entry.bytes.equals(cliPage(order[index], setting)), `${entry.name}, ${setting.name}`);
      }
    }
    downloads.assertNoneLeft();
    await page.close();
  });

  test('a preset.txt given with the sources replaces the keywords until the built-in list is asked back', async () => {
    const page = await VarnimPage.open(browser, site);
    const folder = scratchDir();
    const preset = path.join(folder, 'preset.txt');
    fs.writeFileSync(preset, 'printf\nmain\n\nint\n');  // after the empty line nothing matches
    const source = EXAMPLES[1];

    await page.drop(source, preset);
    let download = await downloads.next();
    assert.equal(download.name, 'hello.c.html');
    assert.ok(download.bytes.equals(cliPage(source, START, preset)));
    assert.ok(!download.bytes.equals(cliPage(source, START)), 'the lists give different pages');
    assert.match(await page.text('.keywords'), /preset\.txt\s*\(your file\)/);

    await page.pick(source);  // the list stays in force
    download = await downloads.next();
    assert.ok(download.bytes.equals(cliPage(source, START, preset)));

    await page.tab.click('#keywords-reset');
    await page.pick(source);
    download = await downloads.next();
    assert.ok(download.bytes.equals(cliPage(source, START)));
    assert.match(await page.text('.keywords'), /preset\.txt\s*\(built in\)/);
    downloads.assertNoneLeft();
    await page.close();
  });
});

describe('a file that fails is named in a line, and the rest is converted', () => {
  const hello = EXAMPLES[1];

  // The failure's line is the only one, and hello.c alone is converted.
  async function expectOnlyHelloAfter(page, errorLine) {
    assert.deepEqual(await page.errorLines(), [errorLine]);
    const download = await downloads.next();
    assert.equal(download.name, 'hello.c.html');
    assert.ok(download.bytes.equals(cliPage(hello, START)));
    downloads.assertNoneLeft();
    await page.close();
  }

  test('a folder dropped', async () => {
    const page = await VarnimPage.open(browser, site);
    const folder = path.join(scratchDir(), 'sources');
    fs.mkdirSync(folder);
    await page.drop(folder, hello);
    await expectOnlyHelloAfter(page, 'sources: a folder, not converted');
  });

  test('a file changed after it was chosen', async () => {
    const page = await VarnimPage.open(browser, site);
    const changed = path.join(scratchDir(), 'changed.c');
    fs.writeFileSync(changed, 'int a;\n');
    await page.dropChosen([changed, hello], () => fs.appendFileSync(changed, 'int b;\n'));
    await expectOnlyHelloAfter(page, 'changed.c: cannot be read');
  });

  test('memory running out, and the next file with a fresh engine', async () => {
    // The browser refuses the engine's memory beyond 32 MiB, as it does
    // when the computer has none left; a read of 4 MiB of "&" makes 20 MiB
    // of page at once, which needs more.
    const page = await VarnimPage.open(browser, site, {
      beforeLoad: () => {
        const grow = WebAssembly.Memory.prototype.grow;
        WebAssembly.Memory.prototype.grow = function (pages) {
          if (this.buffer.byteLength / 65536 + pages > 512) throw new RangeError('Maximum memory size exceeded');
          return grow.call(this, pages);
        };
      },
    });
    const long = path.join(scratchDir(), 'long.c');
    fs.writeFileSync(long, `${'&'.repeat(8 << 20)}\n`);
    await page.pick(long, hello);
    await expectOnlyHelloAfter(page, 'long.c: out of memory');
  });
});

describe('what a person sees', () => {
  test('in English: the dialog\'s start state, and a preview of the page', async () => {
    const page = await VarnimPage.open(browser, site);
    const boxes = await page.tab.$$eval('.options label', (labels) =>
      labels.map((label) => [label.textContent.trim(), label.querySelector('input').checked]));
    assert.deepEqual(boxes, [['Add <br>', false], ['Add line ends', true], ['Make an HTML page', true],
      ['Read the code as a C or C++ compiler does', false]]);
    await page.pick(EXAMPLES[0]);
    await downloads.next();
    const preview = await page.preview();
    assert.equal(preview.charset, 'UTF-8');
    assert.match(preview.text, /IDE.s class wizard/);
    await page.screenshot('page-en.png');
    await page.close();
  });

  test('in Japanese: the dialog\'s texts, and a Shift-JIS page shown as Shift-JIS', async () => {
    const japanese = await launchChromium({ language: 'ja' });
    await downloads.watch(japanese);
    try {
      const page = await VarnimPage.open(japanese, site);
      assert.equal(await page.text('.drop-text'), 'ここへドロップしてください( .h や .cpp )');
      const boxes = await page.tab.$$eval('.options label', (labels) =>
        labels.map((label) => [label.textContent.trim(), label.querySelector('input').checked]));
      assert.deepEqual(boxes, [['<br>入れる', false], ['改行入れる', true], ['htmlの形にする', true],
        ['C・C++ のコンパイラと同じ読み方にする', false]]);

      const sjis = EXAMPLES[3];
      await page.pick(sjis);
      const download = await downloads.next();
      assert.ok(download.bytes.equals(cliPage(sjis, START)), 'the Shift-JIS bytes pass untouched');
      const preview = await page.preview();
      assert.equal(preview.charset, 'Shift_JIS');
      assert.match(preview.text, /const char \*greeting = "こんにちは、世界";/);
      await page.screenshot('page-ja.png');
      await page.close();
    } finally {
      await japanese.close();
    }
  });
});
