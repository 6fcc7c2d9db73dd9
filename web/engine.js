// The engine built as WebAssembly (varnim.js), apart from the page's DOM:
// started when first needed, started again after a run aborted (memory ran
// out), always with the keyword list in force loaded.
import createVarnim from './varnim.js';

const CHUNK = 4 << 20;  // source bytes read and converted at a time
const CTRL_Z = 0x1A;    // the engine ignores the bytes after it, as the dialog's text-mode reading does

// The engine is gone: memory ran out inside it, or it did not start.
export class EngineAborted extends Error {}

// The keyword list given could not be used: `reason` is 'unreadable',
// 'memory' or the errno of the engine's load.
export class KeywordsFailed extends Error {
  constructor(reason) {
    super(`keywords: ${reason}`);
    this.reason = reason;
  }
}

// A run stopped by the reader.
export class Cancelled extends Error {}

// The page's Blobs refused by the browser: its storage for them is full.
export class NoRoom extends Error {}

// The output as Blobs. A Blob copies its bytes out at once, so the engine's
// memory may be reused; small pieces are gathered first, as each Blob costs
// a trip to the browser's storage.
export class BlobGatherer {
  #parts = [];
  #pending = null;  // made at the first small piece: most pages of a tree are one
  #used = 0;

  push(bytes) {
    if (bytes.length >= CHUNK) {
      this.#flush();
      this.#parts.push(new Blob([bytes]));
      return;
    }
    if (this.#used + bytes.length > CHUNK) this.#flush();
    this.#pending ??= new Uint8Array(CHUNK);
    this.#pending.set(bytes, this.#used);
    this.#used += bytes.length;
  }

  // The Blob, once the browser has taken all of it: a Blob over its
  // storage's limit is made without complaint and fails only when read.
  async blob(type) {
    this.#flush();
    const blob = new Blob(this.#parts, { type });
    if (blob.size > 0) {
      try {
        await blob.slice(0, 1).arrayBuffer();
      } catch (error) {
        throw new NoRoom(String(error?.message ?? error));
      }
    }
    return blob;
  }

  #flush() {
    if (this.#used > 0) this.#parts.push(new Blob([this.#pending.subarray(0, this.#used)]));
    this.#used = 0;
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

export class Engine {
  #module = null;
  #keywords = null;  // the bytes of a list given, null for the built-in one

  // Loads a keyword list given as a File; the one in force stays when it fails.
  async useKeywords(file) {
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      throw new KeywordsFailed('unreadable');
    }
    const before = this.#keywords;
    this.#keywords = bytes;
    this.#module = null;
    try {
      return await this.keywordCount();
    } catch (error) {
      this.#keywords = before;
      this.#module = null;  // its table is gone; the next start loads the list in force
      throw error instanceof KeywordsFailed ? error : new KeywordsFailed('memory');
    }
  }

  useBuiltinKeywords() {
    this.#keywords = null;
    this.#module = null;
  }

  get givenKeywords() {
    return this.#keywords !== null;
  }

  async keywordCount() {
    return (await this.#started())._varnim_keyword_count();
  }

  // What a page's name adds to its source's.
  async suffix(htmlPage) {
    const module = await this.#started();
    return Engine.#text(module, module._varnim_suffix(htmlPage ? 1 : 0));
  }

  // The extensions a folder's walk takes, lower case, as the command line's -r.
  async sourceExtensions() {
    const module = await this.#started();
    return Engine.#text(module, module._varnim_source_extensions()).split(',');
  }

  static #text(module, at) {
    return new TextDecoder().decode(module.HEAPU8.subarray(at, module.HEAPU8.indexOf(0, at)));
  }

  // One source (a File: its name tells C from C++) into one page, read and
  // converted a chunk at a time. Each piece of the page goes to `sinks` as
  // it is made (a view of the engine's memory, valid during the call);
  // `progress(bytes)` hears of each chunk read, `cancelled()` is asked
  // between them.
  // Resolves with the source's lines and whether a Ctrl-Z ended it.
  async convert(source, options, sinks, { progress = () => {}, cancelled = () => false } = {}) {
    return this.#run(async (module) => {
      const out = () => {
        const at = module._varnim_output();
        const bytes = module.HEAPU8.subarray(at, at + module._varnim_output_size());
        if (bytes.length > 0) for (const sink of sinks) sink(bytes);
      };
      const name = new TextEncoder().encode(source.name);  // a .c file is C, any other C++
      this.#put(module, name);
      module._varnim_begin(options.html, options.br, options.crlf, options.crules, name.length);
      out();
      let ctrlZ = false;
      for await (const chunk of chunksOf(source)) {
        if (cancelled()) throw new Cancelled();
        this.#put(module, chunk);
        module._varnim_feed(chunk.length);
        out();
        progress(chunk.length);
        if (chunk.indexOf(CTRL_Z) >= 0) {
          ctrlZ = true;
          break;
        }
      }
      module._varnim_finish();
      out();
      return { lines: module._varnim_lines(), ctrlZ };
    });
  }

  // The command line's index page of a folder, for entries {page, source, size, lines}.
  async indexPage(entries) {
    return this.#run((module) => {
      const encoder = new TextEncoder();
      for (const entry of entries) {
        const page = encoder.encode(entry.page);
        const source = encoder.encode(entry.source);
        const bytes = new Uint8Array(page.length + source.length);
        bytes.set(page);
        bytes.set(source, page.length);
        this.#put(module, bytes);
        module._varnim_index_add(page.length, source.length, entry.size, entry.lines);
      }
      module._varnim_index_finish();
      const at = module._varnim_output();
      return module.HEAPU8.slice(at, at + module._varnim_output_size());
    });
  }

  async #started() {
    if (this.#module) return this.#module;
    let module;
    try {
      module = await createVarnim();
    } catch (error) {
      throw new EngineAborted(String(error?.message ?? error));
    }
    let failed;
    if (this.#keywords) {
      this.#put(module, this.#keywords);
      failed = module._varnim_use_keywords(this.#keywords.length);
    } else {
      failed = module._varnim_use_builtin_keywords();
    }
    if (failed) throw new KeywordsFailed(failed);
    this.#module = module;
    return module;
  }

  // Runs `work` on the engine; an abort inside it drops that engine.
  async #run(work) {
    const module = await this.#started();
    try {
      return await work(module);
    } catch (error) {
      // A C++ exception that this build cannot catch (memory running out)
      // comes out as the number of its object.
      if (error instanceof WebAssembly.RuntimeError || typeof error === 'number') {
        this.#module = null;
        throw new EngineAborted(String(error?.message ?? error));
      }
      throw error;
    }
  }

  // Copies `bytes` into the module's input buffer. The buffer may grow the
  // module's memory, which replaces HEAPU8: it is read only afterwards.
  #put(module, bytes) {
    const at = module._varnim_input(bytes.length);
    module.HEAPU8.set(bytes, at);
  }
}
