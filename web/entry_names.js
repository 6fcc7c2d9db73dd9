// Names of the entries in the ZIP: each one a relative path that every
// common extractor creates as it is, inside the folder it unpacks into, on
// Windows too. Sources' names are anything Linux allows, so parts are mapped:
// '\' and the characters Windows rejects (controls, <>:"|?*), the marks that
// reverse the text around them, a leading dot (a hidden file, which the
// browser's own downloads refuse too), a trailing dot or space; device names
// (con, nul, com1 …) get a '_' in front; every part is cut to 255 bytes.

const LIMIT = 255;  // bytes of one part, the most that file systems take
const REJECTED = /[\u0000-\u001f\\<>:"|?*\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;
const DEVICE = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³])(\.|$)/iu;

const utf8 = new TextEncoder();
const bytesOf = (text) => utf8.encode(text).length;

// `text` without its last characters until it fits in `bytes`.
function cut(text, bytes) {
  const characters = [...text];
  while (characters.length > 0 && bytesOf(characters.join('')) > bytes) characters.pop();
  return characters.join('');
}

// One part, safe; `keep` is the ending that a cut must spare (the page's suffix).
export function safePart(part, keep = '') {
  let safe = part.replace(REJECTED, '_');
  if (safe === '') safe = '_';
  safe = safe.replace(/^\.+/u, '_').replace(/[. ]$/u, '_');
  if (DEVICE.test(safe)) safe = `_${safe}`;
  if (bytesOf(safe) > LIMIT) {
    const ending = safe.endsWith(keep) ? keep : '';
    safe = cut(safe.slice(0, safe.length - ending.length), LIMIT - bytesOf(ending)) + ending;
  }
  return safe;
}

// The entries of one ZIP, each named once. Windows and macOS do not tell
// letters' cases apart, so neither do the names taken.
export class EntryNames {
  #taken = new Set();

  // The entry for `parts` (folders, then the page's name ending in
  // `suffix`): safe, and no other entry's name. A second one of a name
  // gets " (2)" before its suffix, a third " (3)", and so on.
  take(parts, suffix) {
    const folders = parts.slice(0, -1).map((part) => safePart(part));
    const name = safePart(parts.at(-1), suffix);
    const stem = name.endsWith(suffix) ? name.slice(0, name.length - suffix.length) : name;
    const ending = name.slice(stem.length);
    for (let n = 1; ; ++n) {
      const mark = n === 1 ? '' : ` (${n})`;
      const unique = [...folders, cut(stem, LIMIT - bytesOf(mark + ending)) + mark + ending].join('/');
      const key = unique.toLowerCase();
      if (!this.#taken.has(key)) {
        this.#taken.add(key);
        return unique;
      }
    }
  }

  // Keeps a name that no entry may take (the index page's).
  reserve(path) {
    this.#taken.add(path.toLowerCase());
  }
}
