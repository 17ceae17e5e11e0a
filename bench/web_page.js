// The web page's figures in headless Chromium as a phone (390 x 844 at 3x, touch): what
// its first visit transfers, how soon the first frame is up over 10 fresh loads, and what
// a frame costs in the menu and while a line is drawn. Run by bench/web-page.sh, which
// builds the page first.
'use strict';
const path = require('node:path');
const { missing, launch, Phone, PHONE } = require(path.join(__dirname, '..', 'web', 'tests', 'page.js'));

function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  const mid = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  const f = (v) => v.toFixed(1);
  return `min ${f(s[0])} / median ${f(mid)} / max ${f(s[s.length - 1])}`;
}

(async () => {
  const why = missing();
  if (why) {
    console.log(`web-page bench skipped: ${why}`);
    return;
  }
  const loads = Number(process.env.QM_WEB_LOADS || 10);
  const t = await launch();
  try {
    const firstFrames = [];
    let transfer = null;
    for (let i = 0; i < loads; ++i) {
      // A new context each time: an empty cache, no service worker, no saved game.
      const context = await t.browser.newContext(PHONE);
      const phone = await Phone.open(context, t.url);
      firstFrames.push(await phone.page.evaluate(() => Module.qmFirstFrameAt));
      if (!transfer) {
        transfer = await phone.page.evaluate(() => performance.getEntriesByType('resource')
          .concat(performance.getEntriesByType('navigation'))
          .map((e) => [e.name.split('/').pop() || 'index.html', e.transferSize, e.decodedBodySize]));
      }
      await context.close();
    }
    const game = transfer.filter(([n]) => /^quillmarch\.(js|wasm|data)$/.test(n));
    const kb = (b) => (b / 1024).toFixed(0) + ' KiB';
    console.log('transferred on the first visit (compressed as served / unpacked):');
    for (const [n, sent, body] of transfer) console.log(`  ${n.padEnd(22)} ${kb(sent).padStart(9)} / ${kb(body)}`);
    const sum = game.reduce((a, [, s]) => a + s, 0);
    console.log(`  wasm + js + data: ${(sum / 1e6).toFixed(2)} MB`);
    console.log(`first frame after navigation, ms (${loads} loads): ${stats(firstFrames)}`);

    const context = await t.browser.newContext(PHONE);
    const phone = await Phone.open(context, t.url);
    await phone.page.evaluate(() => { Module.qmFrameMs = []; });
    await phone.frames(120);
    const menu = await phone.page.evaluate(() => Module.qmFrameMs.splice(0));
    await phone.tap('TapPlay');
    await phone.page.evaluate(() => { Module.qmFrameMs = []; });
    // Level 1 drawn square by square, back and forth, so that every frame has work.
    const { solution } = await phone.state('solution');
    for (let round = 0; round < 4; ++round) {
      const there = solution.slice(0, -1);
      await phone.draw(round % 2 ? [...there].reverse() : there);
    }
    const drawing = await phone.page.evaluate(() => Module.qmFrameMs.splice(0));
    console.log(`frame work in the menu, ms (${menu.length} frames): ${stats(menu)}`);
    console.log(`frame work while drawing, ms (${drawing.length} frames): ${stats(drawing)}`);
    await context.close();
  } finally {
    await t.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
