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

// The command line's pages and index for a folder (-r -d --index), by their
// paths below the output folder.
function cliTree(folder, setting) {
  const out = path.join(scratchDir(), 'out');
  execFileSync(CLI, [...setting.flags, '--keywords', PRESET, '-r', '-d', out, '--index', folder]);
  const pages = new Map();
  for (const entry of fs.readdirSync(out, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    const relative = path.relative(out, file);
    if (relative.split(path.sep).some((part) => part.startsWith('.'))) continue;  // the run's own records, no page
    pages.set(relative, fs.readFileSync(file));
  }
  return pages;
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

  // The next download, or a failure after a minute without one.
  next() {
    if (this.#done.length > 0) return Promise.resolve(this.#done.shift());
    return new Promise((resolve, reject) => {
      const deadline = setTimeout(() => reject(new Error('no download within a minute')), 60000);
      this.#waiting.push((download) => {
        clearTimeout(deadline);
        resolve(download);
      });
    });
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

  async pickFolder(folder) {
    await (await this.tab.$('#folder-picker')).uploadFile(folder);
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

  // The names in the list of results, as shown.
  resultNames() {
    return this.tab.$$eval('#results li', (items) => items.map((item) => item.firstElementChild.textContent));
  }

  // Downloads each page offered beside the ZIP: [{name, bytes}].
  async offeredPages(downloads) {
    const pages = [];
    for (const link of await this.tab.$$('#results a')) {
      if (await link.evaluate((a) => a.download) === 'varnim.zip') continue;
      await link.click({ offset: { x: 2, y: 2 } });  // a name that wraps has no link in the middle of its box
      pages.push(await downloads.next());
    }
    return pages;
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

    assert.match(await page.text('.keywords'), /preset\.txt\s*\(built in, 129 keywords\)/);
    await page.drop(source, preset);
    let download = await downloads.next();
    assert.equal(download.name, 'hello.c.html');
    assert.ok(download.bytes.equals(cliPage(source, START, preset)));
    assert.ok(!download.bytes.equals(cliPage(source, START)), 'the lists give different pages');
    assert.match(await page.text('.keywords'), /preset\.txt\s*\(your file, 2 keywords\)/);

    await page.pick(source);  // the list stays in force
    download = await downloads.next();
    assert.ok(download.bytes.equals(cliPage(source, START, preset)));

    await page.tab.click('#keywords-reset');
    await page.pick(source);
    download = await downloads.next();
    assert.ok(download.bytes.equals(cliPage(source, START)));
    assert.match(await page.text('.keywords'), /preset\.txt\s*\(built in, 129 keywords\)/);

    await page.drop(preset);  // alone: loaded for the next files, and said so
    assert.deepEqual(await page.text('#messages'), 'preset.txt: keyword list loaded, 2 keywords; it is used for the files given from now on');
    await page.pick(source);
    assert.ok((await downloads.next()).bytes.equals(cliPage(source, START, preset)));
    downloads.assertNoneLeft();
    await page.close();
  });

  test('a preset.txt that cannot be read: nothing converted, and the list in force kept', async () => {
    const page = await VarnimPage.open(browser, site);
    const preset = path.join(scratchDir(), 'preset.txt');
    fs.writeFileSync(preset, 'int\n');
    await page.dropChosen([preset, EXAMPLES[1]], () => fs.appendFileSync(preset, 'main\n'));
    assert.deepEqual(await page.errorLines(),
      ['preset.txt: the keyword list was not loaded (cannot be read); nothing was converted']);
    assert.deepEqual(await page.resultNames(), []);
    assert.match(await page.text('.keywords'), /preset\.txt\s*\(built in, 129 keywords\)/);
    await page.screenshot('page-error.png');
    await page.pick(EXAMPLES[1]);
    assert.ok((await downloads.next()).bytes.equals(cliPage(EXAMPLES[1], START)));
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

  test('a folder without sources dropped', async () => {
    const page = await VarnimPage.open(browser, site);
    const folder = path.join(scratchDir(), 'sources');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, 'notes.md'), 'int a;\n');
    await page.drop(folder, hello);
    await expectOnlyHelloAfter(page, 'sources: no C or C++ sources in this folder');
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

describe('folders in', () => {
  // A tree as the command line's -r walks it: sources in name order at each
  // level, hidden files and folders, other extensions and a linked folder
  // left out. (Chromium's folder picker gives none of a folder's files
  // below a linked folder in it: the picked tree has no link.)
  function writeTree({ link }) {
    const root = path.join(scratchDir(), 'proj');
    const put = (relative, from) => {
      fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
      fs.copyFileSync(from, path.join(root, relative));
    };
    put('a.c', EXAMPLES[1]);
    put('sub/B.HPP', EXAMPLES[2]);
    put('sub/deeper/z.cc', EXAMPLES[0]);
    put('ソース.cpp', EXAMPLES[3]);
    put('with space.h', EXAMPLES[1]);
    put('notes.md', EXAMPLES[1]);
    put('.hidden.c', EXAMPLES[1]);
    put('.git/x.c', EXAMPLES[1]);
    if (link) fs.symlinkSync('sub', path.join(root, 'linked'));
    return root;
  }

  const WAYS = [
    { name: 'dragged', give: (page, folder) => page.drop(folder), link: true },
    { name: 'picked', give: (page, folder) => page.pickFolder(folder), link: false },
  ];

  for (const way of WAYS) {
    test(`${way.name}: one ZIP, each page and the index equal to the command line's -r -d --index`, async () => {
      const page = await VarnimPage.open(browser, site);
      const tree = writeTree(way);
      for (const setting of [START, SETTINGS[1]]) {
        await page.setOptions(setting.options);
        await way.give(page, tree);
        const zip = await downloads.next();
        assert.equal(zip.name, 'varnim.zip');
        const expected = cliTree(tree, setting);
        const entries = unzipped(zip.bytes);
        assert.deepEqual(entries.map((entry) => entry.name).sort(), [...expected.keys()].map((name) => `proj/${name}`).sort(), setting.name);
        for (const entry of entries) assert.ok(entry.bytes.equals(expected.get(entry.name.slice('proj/'.length))), `${entry.name}, ${setting.name}`);
        assert.deepEqual(await page.resultNames(), ['varnim.zip', ...entries.map((entry) => entry.name)]);
        assert.deepEqual(await page.errorLines(), []);
      }
      downloads.assertNoneLeft();
      await page.close();
    });
  }
});

describe('names in the ZIP', () => {
  // Dropped together: what each source's page is called in the ZIP, in the
  // list and as a download of its own.
  // (Nine at most: past ten downloads in a row Chromium asks whether the
  // site may make more.)
  const NAMES = [
    { source: '..\\..\\C:\\a<b>:"|?*.c', entry: '__.._C__a_b______.c.html' },
    { source: 'con', entry: '_con.html' },
    { source: 'COM1.h', entry: '_COM1.h.html' },
    { source: 'console.c', entry: 'console.c.html' },
    { source: 'bidi\u202Etxt.c', entry: 'bidi_txt.c.html' },
    { source: `${'a'.repeat(251)}.c`, entry: `${'a'.repeat(250)}.html` },
    { source: `${'あ'.repeat(84)}.c`, entry: `${'あ'.repeat(83)}.html` },
    { source: 'one/x.c', entry: 'x.c.html' },
    { source: 'two/x.c', entry: 'x.c (2).html' },
  ];

  test('one safe relative path each, within 255 bytes a part, unique; the list and the single pages the same', async () => {
    const page = await VarnimPage.open(browser, site);
    const folder = scratchDir();
    const sources = NAMES.map(({ source }) => {
      const file = path.join(folder, source);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.copyFileSync(EXAMPLES[1], file);
      return file;
    });
    // Chromium's own drag renames the second of two names; a drop of files
    // chosen keeps them as they are.
    await page.dropChosen(sources, () => {});
    const zip = await downloads.next();
    const names = NAMES.map(({ entry }) => entry);
    assert.deepEqual(unzipped(zip.bytes).map((entry) => entry.name), names);
    assert.deepEqual(await page.resultNames(), ['varnim.zip', ...names]);

    const offered = await page.offeredPages(downloads);
    assert.deepEqual(offered.map((download) => download.name), names);
    const expected = cliPage(EXAMPLES[1], START);  // each a copy of it; some names are too long for the command line's page
    for (const download of offered) assert.ok(download.bytes.equals(expected), download.name);

    // unzip creates every entry, as a file right inside the folder it unpacks
    // into. (Debian's unzip shows names other than ASCII in its own way.)
    const into = scratchDir();
    const zipFile = path.join(into, 'varnim.zip');
    fs.writeFileSync(zipFile, zip.bytes);
    execFileSync('unzip', ['-q', zipFile, '-d', path.join(into, 'out')]);
    const created = fs.readdirSync(path.join(into, 'out'), { withFileTypes: true });
    assert.equal(created.filter((entry) => entry.isFile()).length, names.length);
    assert.deepEqual(fs.readdirSync(into).sort(), ['out', 'varnim.zip']);

    // Long names wrap: the page is no wider than the window.
    assert.ok(await page.tab.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth));
    downloads.assertNoneLeft();
    await page.close();
  });

  test('folders\' names mapped too, and the index links the names in the ZIP', async () => {
    const page = await VarnimPage.open(browser, site);
    const root = path.join(scratchDir(), 'odd');
    for (const sub of ['con', 'dir.', 'sp ', 'a:b']) {
      fs.mkdirSync(path.join(root, sub), { recursive: true });
      fs.copyFileSync(EXAMPLES[1], path.join(root, sub, 'x.c'));
    }
    fs.copyFileSync(EXAMPLES[1], path.join(root, 'sp ', 'X.c'));  // one name to Windows and macOS
    await page.drop(root);
    const entries = unzipped((await downloads.next()).bytes);
    assert.deepEqual(entries.map((entry) => entry.name), ['odd/a_b/x.c.html', 'odd/_con/x.c.html', 'odd/dir_/x.c.html',
      'odd/sp_/X.c.html', 'odd/sp_/x.c (2).html', 'odd/index.html']);
    const index = entries.at(-1).bytes.toString();
    for (const link of ['a_b/x.c.html', '_con/x.c.html', 'dir_/x.c.html', 'sp_/X.c.html', 'sp_/x.c%20%282%29.html']) assert.ok(index.includes(`href="${link}"`), link);
    downloads.assertNoneLeft();
    await page.close();
  });

  test('a name is isolated from the text around it', async () => {
    // A source named with a right-to-left override that fails: the reason
    // after its name must still read left to right, after the name.
    const page = await VarnimPage.open(browser, site);
    const spoof = path.join(scratchDir(), 'bidi\u202Etxt.c');
    fs.writeFileSync(spoof, 'int a;\n');
    await page.dropChosen([spoof, EXAMPLES[1]], () => fs.appendFileSync(spoof, 'int b;\n'));
    const [line] = await page.tab.$$eval('#messages .error', (items) => items.map((item) => {
      const name = item.firstElementChild.getBoundingClientRect();
      const rest = document.createRange();
      rest.selectNodeContents(item);
      rest.setStartAfter(item.firstElementChild);
      const boxes = [...rest.getClientRects()];
      return { nameRight: name.right, restLeft: Math.min(...boxes.map((box) => box.left)) };
    }));
    assert.ok(line.restLeft >= line.nameRight - 0.5, JSON.stringify(line));
    await downloads.next();
    downloads.assertNoneLeft();
    await page.close();
  });
});

describe('big drops, progress and cancel', () => {
  // Sources whose pages grow most: every word a keyword, 8 times as long.
  function writeKeywords(file, mebibytes) {
    const line = `${'int '.repeat(255)}\n`;
    fs.writeFileSync(file, line.repeat(Math.ceil((mebibytes << 20) / line.length)));
  }

  test('what the browser has no room for is named as such; what is offered is whole', async () => {
    // Two pages of 360 MB: more than Chromium holds for a page's downloads.
    const page = await VarnimPage.open(browser, site);
    const folder = scratchDir();
    const sources = ['first.c', 'second.c'].map((name) => path.join(folder, name));
    for (const source of sources) writeKeywords(source, 45);
    await page.pick(...sources);
    const errors = await page.errorLines();
    const offered = await page.tab.$$eval('#results a', (links) => links.map((link) => link.download));
    assert.ok(offered.length > 0, 'something is offered');
    const zipped = offered[0] === 'varnim.zip';
    if (zipped) {
      const zip = await downloads.next();
      assert.deepEqual(unzipped(zip.bytes).map((entry) => entry.name), ['first.c.html', 'second.c.html']);
    } else {
      await downloads.next();
      assert.ok(errors.includes('varnim.zip: no room left in the browser to keep it; the pages it could keep are offered one by one'), errors.join('; '));
    }
    for (const [index, name] of ['first.c.html', 'second.c.html'].entries()) {
      if (offered.includes(name)) continue;
      const why = zipped ? 'no room left in the browser to keep its page apart: it is in varnim.zip only' : 'no room left in the browser to keep its page';
      assert.ok(errors.includes(`${name}: ${why}`), errors.join('; '));
      assert.equal(zipped, (await page.resultNames()).includes(name), 'listed as in the ZIP when it is');
      assert.ok(index > 0, 'the first page fits');
    }
    assert.ok(!errors.some((line) => line.includes('cannot be read')), errors.join('; '));
    await page.screenshot('page-no-room.png');
    for (const download of await page.offeredPages(downloads)) {
      assert.ok(download.bytes.equals(cliPage(sources[offered.indexOf(download.name) - (zipped ? 1 : 0)], START)), download.name);
    }
    downloads.assertNoneLeft();
    await page.close();
  });

  test('a progress bar over the whole drop, the ZIP stage shown, and Cancel keeping what is done', async () => {
    // The browser reads big.c's first 4 MiB, then holds its reads until the
    // test lets them go: the run stands still in the middle of big.c.
    const page = await VarnimPage.open(browser, site, {
      beforeLoad: () => {
        const read = Blob.prototype.arrayBuffer;
        let bigReads = 0;
        window.holdBigReads = false;
        window.released = new Promise((resolve) => { window.release = resolve; });
        Blob.prototype.arrayBuffer = async function () {
          if (window.holdBigReads && this.size === 4 << 20 && ++bigReads > 1) await window.released;
          return read.call(this);
        };
      },
    });
    assert.equal(await page.tab.$eval('#progress-box', (box) => getComputedStyle(box).display), 'none', 'no bar before a run');
    const big = path.join(scratchDir(), 'big.c');
    fs.writeFileSync(big, fs.readFileSync(EXAMPLES[0]).toString('latin1').repeat(25000).slice(0, 12 << 20), 'latin1');
    // Every state of the status line, as it changes.
    await page.tab.evaluate(() => {
      window.statusSeen = [];
      new MutationObserver(() => {
        const line = document.getElementById('status')?.textContent;
        if (line && line !== window.statusSeen.at(-1)) window.statusSeen.push(line);
      }).observe(document.getElementById('messages'), { subtree: true, childList: true, characterData: true });
    });

    await page.pick(EXAMPLES[1], EXAMPLES[2]);
    await downloads.next();
    assert.deepEqual(await page.tab.evaluate(() => window.statusSeen), [
      'Converting hello.c (1 of 2)…', 'Packing hello.c.html into varnim.zip…',
      'Converting shapes.h (2 of 2)…', 'Packing shapes.h.html into varnim.zip…',
      'Finishing varnim.zip…', '2 files converted.',
    ]);

    await page.tab.evaluate(() => { window.holdBigReads = true; });
    await (await page.tab.$('#picker')).uploadFile(EXAMPLES[1], big, EXAMPLES[2]);
    const total = fs.statSync(EXAMPLES[1]).size + fs.statSync(big).size + fs.statSync(EXAMPLES[2]).size;
    const done = fs.statSync(EXAMPLES[1]).size + (4 << 20);
    await page.tab.waitForFunction((value) => document.getElementById('progress').value === value, {}, done);
    assert.equal(await page.tab.$eval('#progress', (bar) => bar.max), total);
    assert.equal(await page.text('#status'), 'Converting big.c (2 of 3)…');
    await page.screenshot('page-progress.png');
    await page.tab.click('#cancel');
    await page.tab.evaluate(() => window.release());
    await page.tab.waitForFunction((n) => document.body.dataset.runs === String(n), { timeout: 60000 }, ++page.runs);
    assert.equal(await page.text('#status'), 'Cancelled: 1 file converted, the rest left.');
    const download = await downloads.next();
    assert.equal(download.name, 'hello.c.html');
    assert.ok(download.bytes.equals(cliPage(EXAMPLES[1], START)));
    assert.equal(await page.tab.$eval('#progress-box', (box) => getComputedStyle(box).display), 'none', 'the bar is gone');
    downloads.assertNoneLeft();
    await page.close();
  });
});

describe('the preview and the page\'s limits', () => {
  test('UTF-8 first, else the encoding the reader chooses, remembered; the download never changes', async () => {
    const latin1 = path.join(scratchDir(), 'latin1.c');
    fs.writeFileSync(latin1, Buffer.from('/* caf\xe9 cr\xe8me */\nint x;\n', 'latin1'));
    const eucjp = path.join(SOURCE, 'examples', 'eucjp.c');
    const cases = [
      { source: EXAMPLES[1], charset: 'UTF-8', chooser: false, text: /Prints a greeting/ },
      { source: eucjp, charset: 'Shift_JIS', chooser: true },
      { source: eucjp, choose: 'euc-jp', charset: 'EUC-JP', chooser: true, text: /EUC-JP で書いた例です/ },
      { source: latin1, reopen: true, charset: 'EUC-JP', chooser: true },
      { source: latin1, choose: 'windows-1252', charset: 'windows-1252', chooser: true, text: /café crème/ },
    ];
    let page = await VarnimPage.open(browser, site);
    try {
      for (const [index, row] of cases.entries()) {
        if (row.reopen) {
          await page.close();
          page = await VarnimPage.open(browser, site);
        }
        await page.pick(row.source);
        const download = await downloads.next();
        assert.ok(download.bytes.equals(cliPage(row.source, START)), `row ${index}: the bytes pass untouched`);
        if (row.choose) {
          const shown = await page.tab.$eval('#preview', (frame) => frame.src);
          await page.tab.select('#preview-charset', row.choose);
          await page.tab.waitForFunction((before) => document.getElementById('preview').src !== before, {}, shown);
        }
        const preview = await page.preview();
        assert.equal(preview.charset, row.charset, `row ${index}`);
        if (row.text) assert.match(preview.text, row.text, `row ${index}`);
        assert.equal(await page.tab.$eval('#preview-charset-box', (box) => !box.hidden), row.chooser, `row ${index}`);
      }
      await page.screenshot('page-preview-charset.png');
    } finally {
      await page.tab.evaluate(() => localStorage.clear());
      await page.close();
    }
    downloads.assertNoneLeft();
  });

  test('the page\'s own policy allows what it uses and nothing more', async () => {
    const other = await serveSite(SITE);  // another origin: another port
    const page = await VarnimPage.open(browser, site, {
      beforeLoad: () => {
        window.violations = [];
        document.addEventListener('securitypolicyviolation', (event) => window.violations.push(event.violatedDirective));
      },
    });
    await page.pick(EXAMPLES[0]);
    await downloads.next();
    await page.preview();
    assert.deepEqual(await page.tab.evaluate(() => window.violations), [], 'the page\'s own use');
    const refused = await page.tab.evaluate(async (url) => {
      const results = {};
      setTimeout('window.timerRan = true');  // a string is compiled as eval compiles it
      await new Promise((resolve) => setTimeout(resolve, 100));
      results.eval = window.timerRan ? 'ran' : 'refused';
      try { await fetch(url); results.fetch = 'ran'; } catch { results.fetch = 'refused'; }
      const script = Object.assign(document.createElement('script'), { textContent: 'window.inlineRan = true' });
      document.body.append(script);
      results.inline = window.inlineRan ? 'ran' : 'refused';
      return results;
    }, `${other.url}index.html`);
    assert.deepEqual(refused, { eval: 'refused', fetch: 'refused', inline: 'refused' });
    await other.close();
    downloads.assertNoneLeft();
    await page.close();
  });

  test('a source that stops at a Ctrl-Z says so in the list', async () => {
    const page = await VarnimPage.open(browser, site);
    const stops = path.join(scratchDir(), 'stops.c');
    fs.writeFileSync(stops, 'int a;\n\x1Aint b;\n');
    await page.pick(stops, EXAMPLES[1]);
    await downloads.next();
    const lines = await page.tab.$$eval('#results li', (items) => items.map((item) => item.textContent));
    assert.match(lines.find((line) => line.startsWith('stops.c.html')), /stops at a Ctrl-Z: what follows it is left out/);
    assert.doesNotMatch(lines.find((line) => line.startsWith('hello.c.html')), /Ctrl-Z/);
    await page.offeredPages(downloads);
    downloads.assertNoneLeft();
    await page.close();
  });
});
