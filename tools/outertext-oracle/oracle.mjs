// Writes, for every case NAME.html of a corpus folder, NAME.txt: the innerText of the page's body
// as headless Chromium computes it. Usage: node oracle.mjs <corpus-folder> [chromium-path]
import { chromium } from 'playwright-core';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const folder = process.argv[2];
const executablePath = process.argv[3] || '/usr/bin/chromium';
if (!folder) {
  console.error('usage: node oracle.mjs <corpus-folder> [chromium-path]');
  process.exit(2);
}

const profile = mkdtempSync(join(tmpdir(), 'outertext-oracle-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  chromiumSandbox: false,
  offline: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
         '--disable-component-update', '--no-first-run', '--disable-sync'],
});
try {
  const page = await context.newPage();
  const cases = readdirSync(folder).filter((f) => f.endsWith('.html')).sort();
  for (const file of cases) {
    const html = readFileSync(join(folder, file), 'utf8');
    await page.setContent(html, { waitUntil: 'load' });
    const text = await page.evaluate(() => document.body ? document.body.innerText : '');
    writeFileSync(join(folder, file.replace(/\.html$/, '.txt')), text, 'utf8');
    console.log(`${file}: ${JSON.stringify(text).slice(0, 100)}`);
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
