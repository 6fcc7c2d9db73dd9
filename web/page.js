// The browser face of Varnim: files and folders dropped or picked are
// converted in the page by the engine (engine.js); nothing is uploaded.
import { Cancelled, Engine, EngineAborted, KeywordsFailed, NoRoom, BlobGatherer } from './engine.js';
import { EntryNames } from './entry_names.js';
import { Zip, ZipDeflate } from './fflate.js';

const TEXTS = {
  en: {
    about: 'Turns C and C++ sources into color-marked HTML, here in the browser: no file leaves your computer.',
    dropHere: 'Drop files or folders here (.h or .cpp)',
    pick: 'Choose files…',
    pickFolder: 'Choose a folder…',
    br: 'Add <br>',
    crlf: 'Add line ends',
    html: 'Make an HTML page',
    crules: 'Read the code as a C or C++ compiler does',
    keywords: 'Keywords:',
    builtin: (count) => `(built in, ${count} keywords)`,
    given: (count) => `(your file, ${count} keywords)`,
    reset: 'Use the built-in list',
    presetHint: 'A file named preset.txt among the files replaces the keyword list.',
    cancel: 'Cancel',
    previewCharset: 'Shown as',
    unreadable: 'cannot be read',
    memory: 'out of memory',
    noRoom: 'no room left in the browser to keep its page',
    noRoomApart: 'no room left in the browser to keep its page apart: it is in varnim.zip only',
    zipNoRoom: 'no room left in the browser to keep it; the pages it could keep are offered one by one',
    zipFailed: (why) => `could not be made: ${why}`,
    keywordsFailed: (why) => `the keyword list was not loaded (${why}); nothing was converted`,
    loadError: (number) => `error ${number}`,
    keywordsLoaded: (count) => `keyword list loaded, ${count} keywords; it is used for the files given from now on`,
    emptyFolder: 'no C or C++ sources in this folder',
    ctrlZ: 'stops at a Ctrl-Z: what follows it is left out',
    inZip: 'in varnim.zip',
    notStarted: 'the converter did not start',
    converting: (name, index, count) => `Converting ${name} (${index} of ${count})…`,
    packing: (name) => `Packing ${name} into varnim.zip…`,
    walking: (name) => `Reading the folder ${name}…`,
    finishing: 'Finishing varnim.zip…',
    converted: (count) => (count === 1 ? '1 file converted.' : `${count} files converted.`),
    cancelled: (count) => `Cancelled: ${count === 1 ? '1 file' : `${count} files`} converted, the rest left.`,
    bytes: (size) => `(${size.toLocaleString('en')} bytes)`,
    preview: (name) => `Preview: ${name}`,
    tooBig: (name) => `${name} is too large to preview.`,
  },
  ja: {
    about: 'C や C++ のソースを色付きの HTML にします。変換はこのブラウザの中で行われ、ファイルはどこにも送られません。',
    dropHere: 'ここへドロップしてください( .h や .cpp )',
    pick: 'ファイルを選ぶ…',
    pickFolder: 'フォルダを選ぶ…',
    br: '<br>入れる',
    crlf: '改行入れる',
    html: 'htmlの形にする',
    crules: 'C・C++ のコンパイラと同じ読み方にする',
    keywords: 'キーワード:',
    builtin: (count) => `(組み込み、${count} 語)`,
    given: (count) => `(指定されたファイル、${count} 語)`,
    reset: '組み込みに戻す',
    presetHint: 'preset.txt という名前のファイルを一緒に渡すと、キーワードの一覧がそれに替わります。',
    cancel: '中止',
    previewCharset: '文字コード',
    unreadable: '読み込めません',
    memory: 'メモリが足りません',
    noRoom: 'ブラウザにこのページを置く余地がありません',
    noRoomApart: 'ブラウザにこのページを別に置く余地がありません。varnim.zip の中にだけあります',
    zipNoRoom: 'ブラウザに置く余地がありません。ページを一つずつ保存してください',
    zipFailed: (why) => `作れませんでした: ${why}`,
    keywordsFailed: (why) => `キーワードの一覧を読み込めませんでした (${why})。何も変換していません`,
    loadError: (number) => `エラー ${number}`,
    keywordsLoaded: (count) => `キーワードの一覧を読み込みました (${count} 語)。これから渡すファイルに使います`,
    emptyFolder: 'C や C++ のソースがありません',
    ctrlZ: 'Ctrl-Z で終わっています。その後ろは変換していません',
    inZip: 'varnim.zip の中',
    notStarted: '変換の仕組みを起動できません',
    converting: (name, index, count) => `${name} を変換しています (${index}/${count})…`,
    packing: (name) => `${name} を varnim.zip に入れています…`,
    walking: (name) => `フォルダ ${name} を読んでいます…`,
    finishing: 'varnim.zip を仕上げています…',
    converted: (count) => `${count} 個のファイルを変換しました。`,
    cancelled: (count) => `中止しました: ${count} 個のファイルを変換し、残りはそのままです。`,
    bytes: (size) => `(${size.toLocaleString('ja')} バイト)`,
    preview: (name) => `プレビュー: ${name}`,
    tooBig: (name) => `${name} は大きいのでプレビューしません。`,
  },
};
const language = (navigator.languages?.[0] ?? navigator.language ?? '').toLowerCase().startsWith('ja') ? 'ja' : 'en';
const text = TEXTS[language];

const PREVIEW_LIMIT = 2 << 20;  // bigger pages are not shown: their layout can take seconds
const PREVIEW_CHARSETS = ['shift_jis', 'euc-jp', 'windows-1252', 'iso-8859-2', 'windows-1251', 'gbk', 'big5', 'euc-kr'];
const CHARSET_KEY = 'varnim.previewCharset';
const ZIP_NAME = 'varnim.zip';
const INDEX_NAME = 'index.html';

const $ = (id) => document.getElementById(id);
const engine = new Engine();

// ---- What was given: files, and folders walked as the command line's -r walks them.

function isKeywordList(file) {
  return file.name.toLowerCase() === 'preset.txt';
}

// What a folder's walk takes: the engine's extensions, as the command line's -r, any case.
function isWalkedSource(name, extensions) {
  const dot = name.lastIndexOf('.');
  return dot > 0 && extensions.has(name.slice(dot + 1).toLowerCase());
}

// Names in the order of their UTF-8 bytes, as the command line sorts them.
const utf8 = new TextEncoder();
function byBytes(a, b) {
  const x = utf8.encode(a);
  const y = utf8.encode(b);
  for (let i = 0; i < x.length && i < y.length; ++i) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}
function byParts(a, b) {
  for (let i = 0; i < a.length && i < b.length; ++i) {
    const order = byBytes(a[i], b[i]);
    if (order !== 0) return order;
  }
  return a.length - b.length;
}

// A source: its File, its path's parts (below the folder given, the name
// last) and the folder given ({name}) or null for a file given alone.
const source = (file, parts, folder = null) => ({ file, parts, folder });

// A folder given by a drop, walked: hidden entries left out, each folder's
// entries in name order.
async function walkDropped(root, extensions) {
  const folder = { name: root.name };
  const sources = [];
  const entriesOf = (directory) => new Promise((resolve, reject) => {
    const reader = directory.createReader();
    const all = [];
    const more = () => reader.readEntries((batch) => (batch.length === 0 ? resolve(all) : (all.push(...batch), more())), reject);
    more();
  });
  const walk = async (directory, parts) => {
    const entries = (await entriesOf(directory)).filter((entry) => !entry.name.startsWith('.'));
    entries.sort((a, b) => byBytes(a.name, b.name));
    for (const entry of entries) {
      if (entry.isDirectory) await walk(entry, [...parts, entry.name]);
      else if (entry.isFile && isWalkedSource(entry.name, extensions)) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        sources.push(source(file, [...parts, entry.name], folder));
      }
    }
  };
  await walk(root, []);
  return { folder, sources };
}

// The files of a folder picked (webkitdirectory), in the walk's order.
function walkPicked(files, extensions) {
  const folders = new Map();
  const sources = [];
  for (const file of files) {
    const [root, ...parts] = file.webkitRelativePath.split('/');
    if (!folders.has(root)) folders.set(root, { name: root });
    if (parts.some((part) => part.startsWith('.')) || !isWalkedSource(parts.at(-1), extensions)) continue;
    sources.push(source(file, parts, folders.get(root)));
  }
  sources.sort((a, b) => byParts([a.folder.name, ...a.parts], [b.folder.name, ...b.parts]));
  return { folders: [...folders.values()], sources };
}

// ---- What the reader sees.

// Names are isolated from the text around them, so that one with
// right-to-left marks cannot turn the rest of its line around.
function named(name) {
  const isolated = document.createElement('bdi');
  isolated.textContent = name;
  return isolated;
}

// `template(name)` with the name isolated in it.
function withName(template, name) {
  const [before, after] = template('\u0000').split('\u0000');
  return [before, named(name), after];
}

function say(name, line, kind = 'note') {
  const item = document.createElement('li');
  item.className = kind;
  if (name !== null) item.append(named(name), ': ');
  item.append(line);
  $('messages').append(item);
}

function failureText(error) {
  if (error instanceof NoRoom) return text.noRoom;
  if (error instanceof EngineAborted || error instanceof RangeError) return text.memory;
  if (error instanceof DOMException) return text.unreadable;
  return String(error?.message ?? error);
}

function keywordsFailureText(error) {
  if (!(error instanceof KeywordsFailed)) return failureText(error);
  if (error.reason === 'unreadable') return text.unreadable;
  if (error.reason === 'memory') return text.memory;
  return text.loadError(error.reason);
}

async function showKeywords() {
  const count = await engine.keywordCount();
  $('keywords-name').textContent = 'preset.txt';
  $('keywords-origin').textContent = engine.givenKeywords ? text.given(count) : text.builtin(count);
  $('keywords-reset').hidden = !engine.givenKeywords;
}

// Object URLs of the last drop's results, given back when the next one starts.
let urls = [];

function listed(name, size, notes = []) {
  const item = document.createElement('li');
  item.append(named(name), ` ${text.bytes(size)}`);
  for (const note of notes) item.append(' — ', note);
  $('results').append(item);
  return item;
}

function offer(blob, name, notes) {
  const url = URL.createObjectURL(blob);
  urls.push(url);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.append(named(name));
  const item = listed(name, blob.size, notes);
  item.firstChild.replaceWith(link);
  return link;
}

class Progress {
  #done = 0;
  #total;

  constructor(total) {
    this.#total = total;
    $('progress').max = Math.max(total, 1);
    $('progress').value = 0;
    $('progress-box').hidden = false;
  }

  add(bytes) {
    this.#done += bytes;
    $('progress').value = this.#done;
  }

  // The source ended early (a Ctrl-Z) or failed: it counts as gone through.
  skipTo(done) {
    this.#done = done;
    $('progress').value = done;
  }

  get done() {
    return this.#done;
  }

  static hide() {
    $('progress-box').hidden = true;
  }
}

// ---- The preview: the page's bytes pass through untouched, so the frame
// is told their charset: UTF-8 when they are valid UTF-8, else the one the
// reader chooses (remembered), Shift_JIS until then, as the dialog's
// Japanese sources are.

let previewed = null;  // {name, html, bytes}

function chosenCharset() {
  const remembered = localStorage.getItem(CHARSET_KEY);
  return PREVIEW_CHARSETS.includes(remembered) ? remembered : PREVIEW_CHARSETS[0];
}

function showPreview() {
  const { name, html, bytes } = previewed;
  let charset = 'utf-8';
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    charset = chosenCharset();
  }
  $('preview-charset-box').hidden = charset === 'utf-8';
  $('preview-charset').value = charset;
  // A fragment has no <pre> of its own: its lines are shown as the page would hold them.
  const parts = html ? [bytes] : ['<pre>', bytes, '</pre>'];
  const url = URL.createObjectURL(new Blob(parts, { type: `text/html;charset=${charset}` }));
  urls.push(url);
  $('preview-title').replaceChildren(...withName(text.preview, name));
  $('preview').src = url;
  $('preview').hidden = false;
  $('preview-box').hidden = false;
}

async function preview(page) {
  if (page.blob.size > PREVIEW_LIMIT) {
    $('preview-box').hidden = false;
    $('preview-charset-box').hidden = true;
    $('preview-title').replaceChildren(...withName(text.tooBig, page.name));
    $('preview').removeAttribute('src');
    $('preview').hidden = true;
    return;
  }
  previewed = { name: page.name, html: page.html, bytes: new Uint8Array(await page.blob.arrayBuffer()) };
  showPreview();
}

// ---- One run.

let cancelRequested = false;

// Lets the browser show the status and the progress, and hear Cancel,
// now and then: waiting at every small file would slow a large folder down.
let lastShown = 0;
async function shown() {
  if (performance.now() - lastShown < 50) return;
  await new Promise((resolve) => setTimeout(resolve, 0));
  lastShown = performance.now();
}

function currentOptions() {
  return { br: $('br').checked, crlf: $('crlf').checked, html: $('html').checked, crules: $('crules').checked };
}

// The ZIP, written as the pages are made.
class ZipWriter {
  #output = new BlobGatherer();
  #zip;
  #done;
  #failure = null;

  constructor() {
    this.#done = new Promise((resolve) => {
      this.#zip = new Zip((error, bytes, final) => {
        if (error) {
          this.#failure = error;
          return resolve();
        }
        this.#output.push(bytes);
        if (final) resolve();
      });
    });
  }

  add(name, pieces) {
    if (this.#failure) return;
    const entry = new ZipDeflate(name, { level: 6 });
    this.#zip.add(entry);
    for (const piece of pieces) entry.push(piece);
    entry.push(new Uint8Array(0), true);
  }

  async blob() {
    this.#zip.end();
    await this.#done;
    if (this.#failure) throw this.#failure;
    return this.#output.blob('application/zip');
  }
}

// Reads what the drop or pick gave: keyword lists, sources, folders.
async function gather(given) {
  const keywordLists = [];
  const sources = [];
  const folders = [];
  const extensions = given.some((item) => item.directory || item.picked) ? new Set(await engine.sourceExtensions()) : null;
  for (const item of given) {
    if (item.directory) {
      $('status').replaceChildren(...withName(text.walking, item.directory.name));
      const walked = await walkDropped(item.directory, extensions);
      folders.push(walked.folder);
      sources.push(...walked.sources);
    } else if (item.picked) {
      const walked = walkPicked(item.picked, extensions);
      folders.push(...walked.folders);
      sources.push(...walked.sources);
    } else if (isKeywordList(item.file)) {
      keywordLists.push(item.file);
    } else {
      sources.push(source(item.file, [item.file.name]));
    }
  }
  return { keywordLists, sources, folders };
}

// One drop or pick: a preset.txt among the files first, then each source in
// the order given. A file that fails is named in a line; the rest go on.
async function run(given) {
  document.body.dataset.busy = 'true';
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  previewed = null;
  cancelRequested = false;
  $('messages').replaceChildren();
  $('results').replaceChildren();
  $('preview-box').hidden = true;
  $('preview').removeAttribute('src');
  const status = document.createElement('li');
  $('messages').append(status);
  status.id = 'status';

  try {
    await convertAll(await gather(given), status);
  } catch (error) {
    console.error(error);
    say(null, failureText(error), 'error');
  }
  Progress.hide();
  document.body.dataset.busy = 'false';
  document.body.dataset.runs = String(Number(document.body.dataset.runs ?? 0) + 1);
}

async function convertAll({ keywordLists, sources, folders }, status) {
  for (const file of keywordLists) {
    try {
      const count = await engine.useKeywords(file);
      say(file.name, text.keywordsLoaded(count));
    } catch (error) {
      console.error(error);
      status.remove();
      say(file.name, text.keywordsFailed(keywordsFailureText(error)), 'error');
      return;
    } finally {
      await showKeywords();
    }
  }
  const walkedFolders = new Set(sources.map((given) => given.folder));
  for (const folder of folders) if (!walkedFolders.has(folder)) say(folder.name, text.emptyFolder, 'error');
  if (sources.length === 0) {
    status.remove();
    return;
  }

  const options = currentOptions();
  const suffix = await engine.suffix(options.html);
  const fromFolders = sources.some((given) => given.folder !== null);
  const zip = sources.length > 1 || fromFolders ? new ZipWriter() : null;
  const names = new EntryNames();
  const folderNames = new EntryNames();
  for (const folder of folders) {
    folder.entry = folderNames.take([folder.name], '');
    folder.index = [];
    names.reserve(`${folder.entry}/${INDEX_NAME}`);
  }
  const progress = new Progress(sources.reduce((sum, given) => sum + given.file.size, 0));
  const kept = [];  // pages offered one by one: those of files given alone
  const inZip = [];  // {name, size, notes} of the pages in the ZIP only
  const notKept = [];  // names of the pages the browser had no room to keep apart
  let converted = 0;

  for (const [index, given] of sources.entries()) {
    if (cancelRequested) break;
    const { file, parts, folder } = given;
    status.replaceChildren(...withName((name) => text.converting(name, index + 1, sources.length), file.name));
    const name = names.take(folder ? [folder.entry, ...parts.slice(0, -1), parts.at(-1) + suffix] : [parts.at(-1) + suffix], suffix);
    const keep = folder === null;
    const page = keep ? new BlobGatherer() : null;
    const pieces = [];  // the page's bytes for the ZIP, copied out of the engine
    const sinks = [];
    if (keep) sinks.push((bytes) => page.push(bytes));
    if (zip) sinks.push((bytes) => pieces.push(bytes.slice()));
    const start = progress.done;
    let result;
    try {
      const started = performance.now();
      result = await engine.convert(file, options, sinks, { progress: (bytes) => progress.add(bytes), cancelled: () => cancelRequested });
      // For the benchmark, and for anyone who looks in the browser's tools.
      performance.measure(`convert ${file.name}`, { start: started, detail: { bytes: file.size } });
    } catch (error) {
      progress.skipTo(start + file.size);
      if (error instanceof Cancelled) break;
      console.error(error);
      say(file.name, failureText(error), 'error');
      continue;
    }
    progress.skipTo(start + file.size);
    ++converted;
    const notes = result.ctrlZ ? [text.ctrlZ] : [];
    if (keep) {
      try {
        kept.push({ name, html: options.html, blob: await page.blob('application/octet-stream'), notes });
      } catch (error) {
        if (!zip || !(error instanceof NoRoom)) say(name, failureText(error), 'error');
        else notKept.push(name);  // said once the ZIP is known to hold it, or not
      }
    }
    if (zip) {
      status.replaceChildren(...withName(text.packing, name));
      await shown();
      zip.add(name, pieces);
      const size = pieces.reduce((sum, piece) => sum + piece.length, 0);
      if (!keep || notKept.at(-1) === name) inZip.push({ name, size, notes: [...notes, text.inZip] });
      folder?.index.push({ page: name.slice(folder.entry.length + 1), source: file.name, size: file.size, lines: result.lines });
    }
  }

  let zipBlob = null;
  if (zip && (converted > 1 || fromFolders)) {
    status.textContent = text.finishing;
    for (const folder of folders) {
      if (folder.index.length === 0) continue;
      const index = await engine.indexPage(folder.index);
      zip.add(`${folder.entry}/${INDEX_NAME}`, [index]);
      inZip.push({ name: `${folder.entry}/${INDEX_NAME}`, size: index.length, notes: [text.inZip] });
    }
    try {
      zipBlob = await zip.blob();
    } catch (error) {
      console.error(error);
      say(ZIP_NAME, error instanceof NoRoom ? text.zipNoRoom : text.zipFailed(failureText(error)), 'error');
    }
  }
  status.textContent = cancelRequested ? text.cancelled(converted) : text.converted(converted);
  for (const name of notKept) say(name, zipBlob ? text.noRoomApart : text.noRoom, 'error');
  if (!zipBlob) inZip.length = 0;

  // Always offered: each page kept, beside the ZIP when there is one.
  if (zipBlob) offer(zipBlob, ZIP_NAME).click();
  else if (kept.length === 1) offer(kept[0].blob, kept[0].name, kept[0].notes).click();
  if (zipBlob || kept.length > 1) for (const page of kept) offer(page.blob, page.name, page.notes);
  for (const page of inZip) listed(page.name, page.size, page.notes);
  if (kept.length > 0) await preview(kept[0]);
}

// Drops and picks wait for the one before them; one that fails on the way
// holds up none after it.
let queue = Promise.resolve();
function later(work) {
  queue = queue.then(work).catch((error) => {
    console.error(error);
    say(null, failureText(error), 'error');
  });
}

function enqueue(given) {
  if (given.length > 0) later(() => run(given));
}

// Entries must be taken while the drop event lasts: its items are emptied after it.
function droppedEntries(dataTransfer) {
  const items = [...(dataTransfer.items ?? [])].filter((item) => item.kind === 'file');
  if (items.length === 0) return [...dataTransfer.files].map((file) => ({ file }));
  return items
    .map((item) => {
      const entry = item.webkitGetAsEntry?.();
      return entry?.isDirectory ? { directory: entry } : { file: item.getAsFile() };
    })
    .filter((given) => given.directory || given.file);
}

function wire() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = text[element.dataset.text];
  for (const charset of PREVIEW_CHARSETS) $('preview-charset').append(new Option(charset, charset));

  const drop = $('drop');
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) drop.classList.remove('over');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    enqueue(droppedEntries(event.dataTransfer));
  });

  const picker = $('picker');
  picker.addEventListener('change', () => {
    enqueue([...picker.files].map((file) => ({ file })));
    picker.value = '';
  });
  const folderPicker = $('folder-picker');
  folderPicker.addEventListener('change', () => {
    if (folderPicker.files.length > 0) enqueue([{ picked: [...folderPicker.files] }]);
    folderPicker.value = '';
  });

  $('cancel').addEventListener('click', () => {
    cancelRequested = true;
  });
  $('preview-charset').addEventListener('change', () => {
    localStorage.setItem(CHARSET_KEY, $('preview-charset').value);
    if (previewed) showPreview();
  });
  $('keywords-reset').addEventListener('click', () => {
    later(() => {
      engine.useBuiltinKeywords();
      return showKeywords();
    });
  });

  showKeywords().then(
    () => { document.body.dataset.ready = 'true'; },
    (error) => { console.error(error); say(null, `${text.notStarted}: ${failureText(error)}`, 'error'); },
  );
}

wire();
