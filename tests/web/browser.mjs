// Debian's Chromium, headless, driven by puppeteer-core, for the page's
// tests and benchmark. puppeteer-core comes from the build's npm folder
// ($VARNIM_NPM, installed by the wasm build from web/package-lock.json).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

// Chromium from $VARNIM_CHROMIUM, else the first of its usual names on PATH.
export function findChromium() {
  if (process.env.VARNIM_CHROMIUM) return process.env.VARNIM_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium found: install Debian\'s chromium or set VARNIM_CHROMIUM');
}

// A fresh browser with a profile of its own, removed again by close();
// `language` is the one it tells pages (navigator.language).
export async function launchChromium({ language = 'en-US' } = {}) {
  const npm = process.env.VARNIM_NPM;
  if (!npm) throw new Error('VARNIM_NPM is not set: the folder where the wasm build installed its npm packages');
  const puppeteer = createRequire(path.resolve(npm, 'package.json'))('puppeteer-core');
  const profile = mkdtempSync(path.join(os.tmpdir(), 'varnim-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--lang=${language}`, `--accept-lang=${language}`,
  ];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: profile,
    args,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}
