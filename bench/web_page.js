// The web page's figures in headless Chromium as a phone (390 x 844 at 3x, touch): what
// the server sends on a first visit and on a repeat one, how soon the first frame is up over 10 fresh loads, what
// a frame costs in the menu and while level 326 is drawn, and how far apart the browser's
// animation frames come meanwhile. Run by bench/web-page.sh, which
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

// The value that p of the values are at or under (nearest rank).
function percentile(values, p) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil(p * s.length) - 1))];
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
    const kb = (b) => (b / 1024).toFixed(0) + ' KiB';
    // What the server writes to its sockets, headers included: a first visit in a fresh
    // context until its service worker holds the offline copy, then a repeat visit (a
    // reload, and a new tab of the same browser).
    {
      const context = await t.browser.newContext(PHONE);
      let before = t.server.qmSent();
      const from = t.server.qmLog.length;
      const phone = await Phone.open(context, t.url);
      await phone.page.evaluate(async () => {
        const r = await navigator.serviceWorker.ready;
        await new Promise((done) => (r.active.state === 'activated' ? done() : r.active.addEventListener('statechange', done)));
      });
      await phone.page.waitForTimeout(500);
      const first = t.server.qmSent() - before;
      const files = t.server.qmLog.slice(from);
      const fromReload = t.server.qmLog.length;
      before = t.server.qmSent();
      await phone.load();
      const reload = t.server.qmSent() - before;
      before = t.server.qmSent();
      await Phone.open(context, t.url);
      const newTab = t.server.qmSent() - before;
      const again = t.server.qmLog.slice(fromReload).map(([n, status]) => `${n} ${status}`).join(', ');
      console.log('the first visit, request by request (status, coding, body bytes as sent):');
      for (const [n, status, coding, body] of files) console.log(`  ${n.padEnd(24)} ${status} ${coding.padEnd(8)} ${kb(body).padStart(9)}`);
      console.log(`sent by the server, headers included: first visit ${(first / 1e6).toFixed(2)} MB; ` +
                  `repeat visit: reload ${reload} B, new tab ${newTab} B (asked: ${again || 'nothing'})`);
      await context.close();
    }

    const firstFrames = [];
    for (let i = 0; i < loads; ++i) {
      // A new context each time: an empty cache, no service worker, no saved game.
      const context = await t.browser.newContext(PHONE);
      const phone = await Phone.open(context, t.url);
      firstFrames.push(await phone.page.evaluate(() => Module.qmFirstFrameAt));
      await context.close();
    }
    console.log(`first frame after navigation, ms (${loads} loads): ${stats(firstFrames)}`);

    const context = await t.browser.newContext(PHONE);
    let phone = await Phone.open(context, t.url);
    await phone.page.evaluate(() => { Module.qmFrameMs = []; });
    await phone.frames(120);
    const menu = await phone.page.evaluate(() => Module.qmFrameMs.splice(0));
    await phone.page.close();
    phone = await Phone.openAtLevel(context, t.url, 326);  // 44 cells
    await phone.tap('TapPlay');
    const { solution } = await phone.state('solution');
    // Drawn square by square, back and forth, so that every frame has work; every browser
    // animation frame's time is kept, whether or not the game had anything to show in it.
    await phone.page.evaluate(() => {
      Module.qmFrameMs = [];
      window.qmFrameAt = [];
      const tick = (now) => { window.qmFrameAt.push(now); requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
    });
    for (let round = 0; round < 4; ++round) {
      const there = solution.slice(0, -1);
      await phone.draw(round % 2 ? [...there].reverse() : there);
    }
    const { drawing, at } = await phone.page.evaluate(() => ({ drawing: Module.qmFrameMs.splice(0), at: window.qmFrameAt.splice(0) }));
    const intervals = at.slice(1).map((v, i) => v - at[i]);
    const [w, h] = await phone.page.evaluate(() => [canvas.width, canvas.height]);
    console.log(`frame work in the menu, ms (${menu.length} frames): ${stats(menu)}`);
    console.log(`drawing level 326 by touch, canvas ${w} x ${h}:`);
    console.log(`  frame work, ms (${drawing.length} frames): ${stats(drawing)}, p95 ${percentile(drawing, 0.95).toFixed(1)}`);
    console.log(`  animation frame interval, ms (${intervals.length}): ${stats(intervals)}, p95 ${percentile(intervals, 0.95).toFixed(1)}, ` +
                `over 20 ms ${(100 * intervals.filter((v) => v > 20).length / intervals.length).toFixed(0)} %`);
    await context.close();
  } finally {
    await t.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
