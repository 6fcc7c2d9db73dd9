// The site's one script: marked lines and ranges, and the search box. Its
// data comes as script files beside it, loaded piece by piece, so that it
// works from disk as over HTTP.
(() => {
  'use strict';
  const own = new URL('.', document.currentScript.src);  // the site's own folder
  const top = new URL('..', own);
  document.documentElement.classList.add('js');

  // Lines: #L42 and #L10-L20; a click on a number links its line, a
  // shift-click extends the link to a range.
  const code = document.querySelector('pre.code');
  let anchor = null;  // where a shift-click extends from
  const line = (n) => document.getElementById('L' + n);
  const mark = (from, to) => {
    for (const old of document.querySelectorAll('.code a.sel')) old.classList.remove('sel');
    for (let n = from; n <= to && line(n); n++) line(n).classList.add('sel');
  };
  const hashRange = () => {
    const m = /^#L(\d+)(?:-L?(\d+))?$/.exec(location.hash);
    if (!m) return null;
    const a = Number(m[1]), b = m[2] ? Number(m[2]) : a;
    return [Math.min(a, b), Math.max(a, b)];
  };
  const follow = (scroll) => {
    const range = hashRange();
    if (!range) return mark(1, 0);
    mark(range[0], range[1]);
    anchor = range[0];
    if (!scroll || !line(range[0])) return;
    line(range[0]).scrollIntoView({ block: 'start' });
    scrollBy(0, -innerHeight / 4);  // a few lines before it in view too
  };
  if (code) {
    // On the body: a big page's lines are in several blocks.
    document.body.addEventListener('mousedown', (e) => {
      if (e.shiftKey && e.target.closest('.code a[id]')) e.preventDefault();  // no text selection
    });
    document.body.addEventListener('click', (e) => {
      const number = e.target.closest('.code a[id]');
      if (!number || e.ctrlKey || e.metaKey || e.altKey) return;
      e.preventDefault();
      const n = Number(number.id.slice(1));
      let from = n, to = n;
      if (e.shiftKey && anchor !== null) from = Math.min(anchor, n), to = Math.max(anchor, n);
      else anchor = n;
      mark(from, to);
      history.pushState(null, '', from === to ? '#L' + from : `#L${from}-L${to}`);
    });
    addEventListener('hashchange', () => follow(true));
    addEventListener('popstate', () => follow(false));
    follow(true);
  }

  // Search: entries by any part of their path, from three characters on.
  const store = { about: null, entries: new Map(), grams: new Map() };
  window.varnimSearch = {
    add(kind, number, data) {
      if (kind === 'about') store.about = data;
      else store[kind].set(number, data);
    },
  };
  const loading = new Map();
  const load = (name) => {
    if (!loading.has(name)) {
      loading.set(name, new Promise((resolve, reject) => {
        const piece = document.createElement('script');
        piece.src = new URL('search/' + name + '.js', own).href;
        piece.onload = resolve;
        piece.onerror = () => {
          loading.delete(name);
          reject(new Error('the search could not load ' + piece.src));
        };
        document.head.append(piece);
      }));
    }
    return loading.get(name);
  };
  const lower = (text) => text.replace(/[A-Z]+/g, (s) => s.toLowerCase());
  const entryAt = async (id) => {
    const { chunk } = store.about;
    const number = Math.floor(id / chunk);
    await load('p' + number);
    const entry = store.entries.get(number)[id % chunk];
    if (typeof entry === 'string') return { text: entry, url: entry + '.html' };
    if (typeof entry[1] === 'string') return { text: entry[0], url: entry[1] };
    if (Array.isArray(entry[1])) return { text: entry[0], url: (await entryAt(entry[1][0])).url + '#L' + entry[1][1] };
    const folder = entry[1].toString(16).padStart(2, '0');
    return { text: entry[0], url: new URL(`n/${folder}/${entry[0]}.html`, own).href };
  };
  const idsOf = async (key) => {
    const piece = (Math.imul(key, 0x9E3779B1) >>> 0) % store.about.pieces;
    await load('g' + piece.toString(16).padStart(2, '0'));
    let id = 0;
    return (store.grams.get(piece)[key] || []).map((delta) => (id += delta));
  };
  const most = 20;
  const search = async (query) => {
    await load('about');
    const bytes = [...new TextEncoder().encode(lower(query))];
    if (bytes.length < 3) return null;
    const keys = new Set();
    for (let i = 0; i + 2 < bytes.length; i++) keys.add(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
    const lists = (await Promise.all([...keys].map(idsOf))).sort((a, b) => a.length - b.length);
    const others = lists.slice(1).map((list) => new Set(list));
    const wanted = lower(query);
    const found = [];
    for (const id of lists[0]) {
      if (!others.every((set) => set.has(id))) continue;
      const entry = await entryAt(id);
      if (!lower(entry.text).includes(wanted)) continue;
      found.push(entry);
      if (found.length === most * 5) break;
    }
    // Those whose file name holds the query first.
    const inName = (entry) => lower(entry.text.slice(entry.text.lastIndexOf('/') + 1)).includes(wanted);
    return found.filter(inName).concat(found.filter((e) => !inName(e))).slice(0, most);
  };

  // A name's page leaves its box to the script, which alone can use it.
  const spot = document.querySelector('header .find:empty');
  if (spot) {
    spot.innerHTML = '<input type=search id=find placeholder="Find a file (/)" aria-label="Find a file by any part ' +
      'of its path" autocomplete=off spellcheck=false disabled><ol id=hits hidden></ol>';
  }
  const box = document.getElementById('find');
  const hits = document.getElementById('hits');
  if (!box || !hits) return;
  box.disabled = false;
  let asked = 0;
  let chosen = -1;
  const choose = (i) => {
    const items = hits.querySelectorAll('li a');
    if (!items.length) return;
    chosen = (i + items.length) % items.length;
    items.forEach((a, k) => a.parentElement.setAttribute('aria-selected', String(k === chosen)));
    items[chosen].scrollIntoView({ block: 'nearest' });
  };
  const say = (text) => {
    hits.replaceChildren(Object.assign(document.createElement('li'), { className: 'hint', textContent: text }));
    hits.hidden = false;
  };
  box.addEventListener('input', async () => {
    const query = box.value.trim();
    const mine = ++asked;
    chosen = -1;
    if (!query) return void (hits.hidden = true);
    let found;
    try {
      found = await search(query);
    } catch (error) {
      return say(error.message);
    }
    if (mine !== asked) return;  // a later query is on its way
    if (found === null) return say('Type 3 characters or more');
    if (!found.length) return say('No file matches');
    hits.replaceChildren(...found.map((entry) => {
      const item = document.createElement('li');
      const link = Object.assign(document.createElement('a'), { href: new URL(entry.url, top).href, textContent: entry.text });
      item.append(link);
      return item;
    }));
    hits.hidden = false;
  });
  box.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      choose(chosen + (e.key === 'ArrowDown' ? 1 : -1));
    } else if (e.key === 'Enter') {
      const items = hits.querySelectorAll('li a');
      if (items.length) location.href = items[Math.max(chosen, 0)].href;
    } else if (e.key === 'Escape') {
      box.value = '';
      hits.hidden = true;
    }
  });
  addEventListener('keydown', (e) => {
    if (e.key === '/' && document.activeElement !== box && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      box.focus();
    }
  });
})();
