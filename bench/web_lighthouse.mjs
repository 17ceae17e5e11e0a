// Lighthouse's mobile run (its default: a simulated mid-range phone on a slow 4G link) of
// the web page, served by web/tests/serve.js, in Debian's Chromium: performance,
// accessibility, best practices and SEO, min / median / max over QM_LIGHTHOUSE_RUNS runs
// (5 unless told), each in a fresh browser. Run by bench/web-page.sh.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'web', 'tests', 'package.json'));
const { serve } = require('./serve.js');
const { DIST, missing } = require('./page.js');
const lighthouse = (await import(require.resolve('lighthouse'))).default;
const chromeLauncher = require('chrome-launcher');

const runs = Number(process.env.QM_LIGHTHOUSE_RUNS || 5);
const chromePath = process.env.QM_CHROMIUM || '/usr/bin/chromium';
if (missing()) {
  console.log(`lighthouse bench skipped: ${missing()}`);
  process.exit(0);
}
const server = await serve(DIST);
const url = `http://127.0.0.1:${server.address().port}/`;
const categories = ['performance', 'accessibility', 'best-practices', 'seo'];
const audits = ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time', 'interactive',
  'speed-index', 'cumulative-layout-shift'];
const scores = Object.fromEntries(categories.map((c) => [c, []]));
const values = Object.fromEntries(audits.map((a) => [a, []]));
const failing = new Map();
try {
  for (let i = 0; i < runs; ++i) {
    const chrome = await chromeLauncher.launch({
      chromePath, chromeFlags: ['--headless=new', '--no-sandbox', '--enable-unsafe-swiftshader'],
    });
    try {
      const { lhr } = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error', onlyCategories: categories });
      for (const c of categories) scores[c].push(lhr.categories[c].score);
      for (const a of audits) values[a].push(lhr.audits[a].numericValue);
      for (const c of categories)
        for (const ref of lhr.categories[c].auditRefs)
          if (ref.weight > 0 && lhr.audits[ref.id].score !== null && lhr.audits[ref.id].score < 1)
            failing.set(ref.id, `${c}: ${lhr.audits[ref.id].title} (${lhr.audits[ref.id].displayValue || lhr.audits[ref.id].score})`);
      if (lhr.runtimeError) console.log('lighthouse run error:', lhr.runtimeError.message);
    } finally {
      await chrome.kill();
    }
  }
} finally {
  await new Promise((r) => server.close(r));
}
const stats = (v, f) => {
  const s = [...v].sort((a, b) => a - b);
  const mid = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  return `min ${f(s[0])} / median ${f(mid)} / max ${f(s[s.length - 1])}`;
};
console.log(`Lighthouse ${require('lighthouse/package.json').version}, mobile, ${runs} runs:`);
for (const c of categories) console.log(`  ${c.padEnd(28)} ${stats(scores[c], (x) => x.toFixed(2))}`);
for (const a of audits)
  console.log(`  ${a.padEnd(28)} ${stats(values[a], (x) => (a === 'cumulative-layout-shift' ? x.toFixed(3) : (x / 1000).toFixed(2) + ' s'))}`);
if (failing.size) console.log('  short of full marks in some run: ' + [...failing.values()].join('; '));
