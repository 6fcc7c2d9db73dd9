// The engine in the browser page against the native command line, in one
// run: MiB/s on one source, medians of several runs each.
//   node bench/web.mjs SOURCE [RUNS]
// Needs build/native/varnim, build/wasm/site (or $VARNIM_SITE) and its npm
// folder (bench/web.sh builds them). The page's figure is its own measure of each conversion, from
// the first byte read to the page's Blob; the time from the pick to the
// download is shown beside it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { serveSite } from '../scripts/serve-site.mjs';
import { launchChromium } from '../tests/web/browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const [source, runsText = '5'] = process.argv.slice(2);
if (!source) {
  console.error('usage: node bench/web.mjs SOURCE [RUNS]');
  process.exit(2);
}
const runs = Number(runsText);
process.env.VARNIM_NPM ??= path.join(root, 'build/wasm/npm');
const MiB = 1 << 20;
const size = fs.statSync(source).size;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rate = (ms) => size / MiB / (ms / 1000);

// The command line converts a copy, so that its output lands in a scratch folder.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'varnim-web-bench-'));
const copy = path.join(scratch, path.basename(source));
fs.copyFileSync(source, copy);
function runNative() {
  const started = process.hrtime.bigint();
  execFileSync(path.join(root, 'build/native/varnim'), ['--keywords', path.join(root, 'preset.txt'), copy]);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const site = await serveSite(process.env.VARNIM_SITE ?? path.join(root, 'build/wasm/site'));
const browser = await launchChromium();
const downloads = await browser.target().createCDPSession();
await downloads.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: scratch });
const page = await browser.newPage();
await page.goto(site.url);
await page.waitForFunction(() => document.body.dataset.ready === 'true');
const picker = await page.$('#picker');
let pageRuns = 0;
async function runPage() {
  const started = Date.now();
  await picker.uploadFile(source);
  await page.waitForFunction((n) => document.body.dataset.runs === String(n), { timeout: 600000, polling: 10 }, ++pageRuns);
  const whole = Date.now() - started;
  return { whole, measured: await page.evaluate(() => performance.getEntriesByType('measure').at(-1).duration) };
}

// One run of each to warm up, then turn about, so that a busy moment of the
// machine falls on both alike.
runNative();
await runPage();
const nativeMs = [];
const pageMs = [];
const wholeMs = [];
for (let run = 0; run < runs; ++run) {
  nativeMs.push(runNative());
  const { whole, measured } = await runPage();
  pageMs.push(measured);
  wholeMs.push(whole);
}
const errors = await page.$$eval('#messages .error', (items) => items.map((item) => item.textContent));
await browser.close();
await site.close();
fs.rmSync(scratch, { recursive: true, force: true });
if (errors.length > 0) throw new Error(`the page failed: ${errors.join('; ')}`);

const native = rate(median(nativeMs));
const inPage = rate(median(pageMs));
console.log(`${path.basename(source)}: ${(size / MiB).toFixed(1)} MiB, medians of ${runs} runs`);
console.log(`  native command line   ${native.toFixed(0).padStart(5)} MiB/s`);
console.log(`  page in Chromium      ${inPage.toFixed(0).padStart(5)} MiB/s  (${(native / inPage).toFixed(1)}x the native time)`);
const whole = rate(median(wholeMs));
console.log(`  pick to download      ${whole.toFixed(0).padStart(5)} MiB/s  (${(native / whole).toFixed(1)}x the native time)`);
