// The browser face of Varnim: files dropped or picked are converted in the
// page by the engine built as WebAssembly (varnim.js); nothing is uploaded.
import createVarnim from './varnim.js';
import { Zip, ZipDeflate } from './fflate.js';

const TEXTS = {
  en: {
    about: 'Turns C and C++ sources into color-marked HTML, here in the browser: no file leaves your computer.',
    dropHere: 'Drop files here (.h or .cpp)',
    pick: 'Choose files…',
    br: 'Add <br>',
    crlf: 'Add line ends',
    html: 'Make an HTML page',
    crules: 'Read the code as a C or C++ compiler does',
    keywords: 'Keywords:',
    builtin: '(built in)',
    given: '(your file)',
    reset: 'Use the built-in list',
    presetHint: 'A file named preset.txt among the files replaces the keyword list.',
    folder: 'a folder, not converted',
    unreadable: 'cannot be read',
    memory: 'out of memory',
    notStarted: 'the converter did not start',
    converting: (name, index, count) => `Converting ${name} (${index} of ${count})…`,
    converted: (count) => (count === 1 ? '1 file converted.' : `${count} files converted.`),
    preview: (name) => `Preview: ${name}`,
    tooBig: (name) => `${name} is too large to preview.`,
  },
  ja: {
    about: 'C や C++ のソースを色付きの HTML にします。変換はこのブラウザの中で行われ、ファイルはどこにも送られません。',
    dropHere: 'ここへドロップしてください( .h や .cpp )',
    pick: 'ファイルを選ぶ…',
    br: '<br>入れる',
    crlf: '改行入れる',
    html: 'htmlの形にする',
    crules: 'C・C++ のコンパイラと同じ読み方にする',
    keywords: 'キーワード:',
    builtin: '(組み込み)',
    given: '(指定されたファイル)',
    reset: '組み込みに戻す',
    presetHint: 'preset.txt という名前のファイルを一緒に渡すと、キーワードの一覧がそれに替わります。',
    folder: 'フォルダなので変換しません',
    unreadable: '読み込めません',
    memory: 'メモリが足りません',
    notStarted: '変換の仕組みを起動できません',
    converting: (name, index, count) => `${name} を変換しています (${index}/${count})…`,
    converted: (count) => `${count} 個のファイルを変換しました。`,
    preview: (name) => `プレビュー: ${name}`,
    tooBig: (name) => `${name} は大きいのでプレビューしません。`,
  },
};
const language = (navigator.languages?.[0] ?? navigator.language ?? '').toLowerCase().startsWith('ja') ? 'ja' : 'en';
const text = TEXTS[language];

const CHUNK = 4 << 20;  // source bytes read and converted at a time
const PREVIEW_LIMIT = 2 << 20;  // bigger pages are not shown: their layout can take seconds

const $ = (id) => document.getElementById(id);

// The engine, started when first needed and again after a run aborted
// (memory ran out), with the keyword list in force loaded.
let engine = null;
let givenKeywords = null;  // {name, bytes} of a preset.txt given, null for the built-in list

class EngineAborted extends Error {}

async function startedEngine() {
  if (engine) return engine;
  const module = await createVarnim();
  const failed = givenKeywords ? loadKeywords(module, givenKeywords.bytes) : module._varnim_use_builtin_keywords();
  if (failed) throw new EngineAborted(`keywords: error ${failed}`);
  engine = module;
  return engine;
}

// Copies `bytes` into the module's input buffer. The buffer may grow the
// module's memory, which replaces HEAPU8: it is read only afterwards.
function putInput(module, bytes) {
  const at = module._varnim_input(bytes.length);
  module.HEAPU8.set(bytes, at);
}

function loadKeywords(module, bytes) {
  putInput(module, bytes);
  return module._varnim_use_keywords(bytes.length);
}

// A view of the module's memory: valid until the next call into the module.
function outputView(module) {
  const at = module._varnim_output();
  return module.HEAPU8.subarray(at, at + module._varnim_output_size());
}

// Runs `work` on the engine; an abort inside it drops that engine.
async function withEngine(work) {
  const module = await startedEngine();
  try {
    return await work(module);
  } catch (error) {
    // A C++ exception that this build cannot catch (memory running out)
    // comes out as the number of its object.
    if (error instanceof WebAssembly.RuntimeError || typeof error === 'number') {
      engine = null;
      throw new EngineAborted(String(error?.message ?? error));
    }
    throw error;
  }
}

// The output as Blobs, one for each call into the engine: a Blob copies its
// bytes out of the module's memory at once, and joining Blobs copies nothing.
class BlobGatherer {
  #parts = [];

  push(bytes) {
    if (bytes.length > 0) this.#parts.push(new Blob([bytes]));
  }

  blob(type) {
    return new Blob(this.#parts, { type });
  }
}

// The next chunk is read while the last one is converted.
async function* chunksOf(blob) {
  const read = (at) => blob.slice(at, at + CHUNK).arrayBuffer();
  let next = read(0);
  for (let at = 0; at < blob.size; at += CHUNK) {
    const bytes = new Uint8Array(await next);
    if (at + CHUNK < blob.size) {
      next = read(at + CHUNK);
      next.catch(() => {});  // a failure counts when it is awaited, or not at all once the reader stops
    }
    yield bytes;
  }
}

// One source into one page, read and converted a chunk at a time.
async function convert(file, options) {
  const output = new BlobGatherer();
  await withEngine(async (module) => {
    const name = new TextEncoder().encode(file.name);  // a .c file is C, any other C++
    putInput(module, name);
    module._varnim_begin(options.html, options.br, options.crlf, options.crules, name.length);
    output.push(outputView(module));
    for await (const chunk of chunksOf(file)) {
      putInput(module, chunk);
      module._varnim_feed(chunk.length);
      output.push(outputView(module));
    }
    module._varnim_finish();
    output.push(outputView(module));
  });
  return { name: file.name + (options.html ? '.html' : '.txt'), html: options.html, blob: output.blob('application/octet-stream') };
}

async function useGivenKeywords(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  try {
    const failed = await withEngine(async (module) => loadKeywords(module, bytes));
    if (failed) throw new EngineAborted(`keywords: error ${failed}`);
    givenKeywords = { name: file.name, bytes };
  } catch (error) {
    engine = null;  // its table is gone; the next start loads the list in force again
    throw error;
  }
  showKeywords();
}

function showKeywords() {
  $('keywords-name').textContent = givenKeywords ? givenKeywords.name : 'preset.txt';
  $('keywords-origin').textContent = givenKeywords ? text.given : text.builtin;
  $('keywords-reset').hidden = !givenKeywords;
}

function failureText(error) {
  if (error instanceof EngineAborted || error instanceof RangeError) return text.memory;
  if (error instanceof DOMException) return text.unreadable;
  return String(error?.message ?? error);
}

function say(line, kind = 'note') {
  const item = document.createElement('li');
  item.className = kind;
  item.textContent = line;
  $('messages').append(item);
}

// Object URLs of the last drop's results, given back when the next one starts.
let urls = [];

function offer(blob, name) {
  const url = URL.createObjectURL(blob);
  urls.push(url);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.textContent = name;
  const item = document.createElement('li');
  item.append(link, ` (${blob.size.toLocaleString()} bytes)`);
  $('results').append(item);
  return link;
}

function uniqueName(name, taken) {
  let unique = name;
  for (let n = 2; taken.has(unique); ++n) unique = name.replace(/(\.[^.]*)$/, ` (${n})$1`);
  taken.add(unique);
  return unique;
}

async function zipOf(pages) {
  const output = new BlobGatherer();
  let zip;
  const done = new Promise((resolve, reject) => {
    zip = new Zip((error, bytes, final) => {
      if (error) return reject(error);
      output.push(bytes);
      if (final) resolve();
    });
  });
  const taken = new Set();
  for (const page of pages) {
    const entry = new ZipDeflate(uniqueName(page.name, taken), { level: 6 });
    zip.add(entry);
    for await (const chunk of chunksOf(page.blob)) entry.push(chunk);
    entry.push(new Uint8Array(0), true);
  }
  zip.end();
  await done;
  return output.blob('application/zip');
}

// The bytes pass through untouched, so the frame is told their charset: UTF-8
// when they are valid UTF-8 (ASCII among it), else Shift-JIS, as the
// dialog's Japanese sources are.
async function showPreview(page) {
  $('preview-box').hidden = false;
  if (page.blob.size > PREVIEW_LIMIT) {
    $('preview-title').textContent = text.tooBig(page.name);
    $('preview').removeAttribute('src');
    return;
  }
  const bytes = new Uint8Array(await page.blob.arrayBuffer());
  let charset = 'utf-8';
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    charset = 'shift_jis';
  }
  // A fragment has no <pre> of its own: its lines are shown as the page would hold them.
  const parts = page.html ? [bytes] : ['<pre>', bytes, '</pre>'];
  const url = URL.createObjectURL(new Blob(parts, { type: `text/html;charset=${charset}` }));
  urls.push(url);
  $('preview-title').textContent = text.preview(page.name);
  $('preview').src = url;
}

function isKeywordList(file) {
  return file.name.toLowerCase() === 'preset.txt';
}

function currentOptions() {
  return { br: $('br').checked, crlf: $('crlf').checked, html: $('html').checked, crules: $('crules').checked };
}

// One drop or pick: a preset.txt among the files first, then each source in
// the order given. A file that fails is named in a line; the rest go on.
async function run(entries) {
  document.body.dataset.busy = 'true';
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  $('messages').replaceChildren();
  $('results').replaceChildren();
  $('preview-box').hidden = true;

  const keywordLists = entries.filter((entry) => !entry.folder && isKeywordList(entry.file));
  const sources = entries.filter((entry) => !keywordLists.includes(entry));
  for (const { file } of keywordLists) {
    try {
      await useGivenKeywords(file);
    } catch (error) {
      console.error(error);
      say(`${file.name}: ${failureText(error)}`, 'error');
    }
  }

  const options = currentOptions();
  const pages = [];
  const status = document.createElement('li');
  if (sources.length > 0) $('messages').prepend(status);
  for (const [index, { file, folder }] of sources.entries()) {
    status.textContent = text.converting(file.name, index + 1, sources.length);
    if (folder) {
      say(`${file.name}: ${text.folder}`, 'error');
      continue;
    }
    try {
      const started = performance.now();
      pages.push(await convert(file, options));
      // For the benchmark, and for anyone who looks in the browser's tools.
      performance.measure(`convert ${file.name}`, { start: started, detail: { bytes: file.size } });
    } catch (error) {
      console.error(error);
      say(`${file.name}: ${failureText(error)}`, 'error');
    }
  }
  status.textContent = text.converted(pages.length);

  try {
    if (pages.length === 1) {
      offer(pages[0].blob, pages[0].name).click();
    } else if (pages.length > 1) {
      const zip = await zipOf(pages);
      offer(zip, 'varnim.zip').click();
      for (const page of pages) offer(page.blob, page.name);
    }
    if (pages.length > 0) await showPreview(pages[0]);
  } catch (error) {
    console.error(error);
    say(failureText(error), 'error');
  }
  document.body.dataset.busy = 'false';
  document.body.dataset.runs = String(Number(document.body.dataset.runs ?? 0) + 1);
}

// Drops and picks wait for the one before them; one that fails on the way
// holds up none after it.
let queue = Promise.resolve();
function later(work) {
  queue = queue.then(work).catch((error) => {
    console.error(error);
    say(failureText(error), 'error');
  });
}

function enqueue(entries) {
  if (entries.length > 0) later(() => run(entries));
}

// Entries must be taken while the drop event lasts: its items are emptied after it.
function droppedEntries(dataTransfer) {
  const items = [...(dataTransfer.items ?? [])].filter((item) => item.kind === 'file');
  if (items.length === 0) return [...dataTransfer.files].map((file) => ({ file, folder: false }));
  return items
    .map((item) => ({ file: item.getAsFile(), folder: item.webkitGetAsEntry?.()?.isDirectory === true }))
    .filter((entry) => entry.file !== null);
}

function wire() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = text[element.dataset.text];
  showKeywords();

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
    enqueue([...picker.files].map((file) => ({ file, folder: false })));
    picker.value = '';
  });

  $('keywords-reset').addEventListener('click', () => {
    later(() => {
      givenKeywords = null;
      engine = null;  // started again with the built-in list
      showKeywords();
    });
  });

  startedEngine().then(
    () => { document.body.dataset.ready = 'true'; },
    (error) => { console.error(error); say(`${text.notStarted}: ${failureText(error)}`, 'error'); },
  );
}

wire();
