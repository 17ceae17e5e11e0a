// The web page played as a phone in headless Chromium. Skipped, with the reason, where
// Chromium, the web build or playwright-core is missing; with QM_WEB_REQUIRED=1 (CI) that
// is a failure instead.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { missing, launch, inContext, Phone, PHONE } = require('./page.js');

const why = missing();
if (why && process.env.QM_WEB_REQUIRED === '1') throw new Error(`web tests cannot run: ${why}`);
if (why) console.log(`web tests skipped: ${why}`);

test.describe('the page\'s server', { skip: why || false }, () => {
  test('sends brotli or gzip as asked, with a tag per form, and a bodiless 304 for what the browser has', async () => {
    const http = require('node:http');
    const { serve } = require('./serve.js');
    const server = await serve(require('./page.js').DIST);
    const get = (path, headers) => new Promise((done, fail) => {
      http.get({ host: '127.0.0.1', port: server.address().port, path, headers }, (res) => {
        let n = 0;
        res.on('data', (c) => { n += c.length; });
        res.on('end', () => done({ status: res.statusCode, headers: res.headers, bytes: n }));
      }).on('error', fail);
    });
    try {
      const cases = [
        ['gzip, deflate, br, zstd', 'br'], ['gzip', 'gzip'], ['br;q=0, gzip', 'gzip'], ['', undefined]];
      const tags = new Set();
      for (const [accept, coding] of cases) {
        const r = await get('/quillmarch.wasm', { 'Accept-Encoding': accept });
        assert.equal(r.status, 200, accept);
        assert.equal(r.headers['content-encoding'], coding, accept);
        assert.equal(r.headers.vary, 'Accept-Encoding');
        assert.equal(Number(r.headers['content-length']), r.bytes);
        tags.add(r.headers.etag);
        const again = await get('/quillmarch.wasm', { 'Accept-Encoding': accept, 'If-None-Match': r.headers.etag });
        assert.deepEqual([again.status, again.bytes, again.headers.etag], [304, 0, r.headers.etag], accept);
      }
      assert.equal(tags.size, 3, 'brotli, gzip and plain each have their own tag');
      assert.equal((await get('/quillmarch.wasm.br', {})).status, 404);
    } finally {
      await new Promise((r) => server.close(r));
    }
  });
});

test.describe('the page on a phone', { skip: why || false }, () => {
  let t;
  test.before(async () => { t = await launch(); });
  test.after(async () => { await t?.close(); });

  test('levels drawn by touch are won, the shop sells a head, and a reload keeps it all', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      // The canvas fills the screen, at 2 of the phone's 3 pixels per CSS pixel.
      assert.deepEqual(await phone.page.evaluate(() => [canvas.width, canvas.height]), [780, 1688]);
      assert.equal((await phone.state('gameIsActive')).gameIsActive, false);
      await phone.tap('TapPlay');
      assert.equal((await phone.state('gameIsActive')).gameIsActive, true);
      // Four levels at +30 each buy a head of 100.
      for (let level = 1; level <= 4; ++level) {
        const { solution } = await phone.state('solution');
        await phone.draw(solution);
        const won = await phone.state('currentLevel', 'gameIsActive', 'panels');
        assert.equal(won.currentLevel, level + 1, `level ${level} is won`);
        assert.equal(won.panels.panelNextLevel, true);
        await phone.tap('TapNextLevel');
      }
      assert.deepEqual(await phone.state('currentLevel', 'coins', 'gameIsActive'),
                       { currentLevel: 5, coins: 120, gameIsActive: true });
      await phone.tap('OpenCloseShopTapButton');
      assert.equal((await phone.state('panels')).panels.panelShop, true);
      await phone.tap('buyHead', 'Head_001');
      assert.deepEqual(await phone.state('coins', 'currentHead'), { coins: 20, currentHead: 'Head_001' });
      await phone.tap('OpenCloseShopTapButton');
      await phone.saved();

      await phone.load();
      const after = await phone.state('currentLevel', 'coins', 'currentHead', 'purchasedHeads');
      assert.deepEqual(after, { currentLevel: 5, coins: 20, currentHead: 'Head_001',
                                purchasedHeads: after.purchasedHeads });
      assert.ok(after.purchasedHeads.includes('Head_001'));
      // The analytics events came back from the page's storage too.
      const events = await phone.page.evaluate(() => FS.readFile('/data/analytics.jsonl', { encoding: 'utf8' })
        .trim().split('\n').map((l) => JSON.parse(l).event));
      assert.equal(events.filter((e) => e === 'level_end').length, 4, events.join(' '));
      assert.equal(await phone.page.isVisible('#note'), false);
    });
  });

  test('only the first finger draws; a second one changes nothing', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      await phone.tap('TapPlay');
      const { solution } = await phone.state('solution');
      const at = [];
      for (const [c, r] of solution) at.push(await phone.square(c, r));
      const first = (i) => ({ id: 1, x: at[i][0], y: at[i][1] });
      await phone.touch('touchStart', [first(0)]);
      await phone.touch('touchMove', [first(1)]);
      // A second finger lands on the next square and moves on past it.
      await phone.touch('touchStart', [first(1), { id: 2, x: at[2][0], y: at[2][1] }]);
      await phone.touch('touchMove', [first(1), { id: 2, x: at[3][0], y: at[3][1] }]);
      assert.deepEqual((await phone.state('path')).path, solution.slice(0, 2));
      await phone.touch('touchEnd', [first(1)]);
      // The first finger goes on drawing after the second lifts.
      await phone.touch('touchMove', [first(2)]);
      assert.deepEqual((await phone.state('path')).path, solution.slice(0, 3));
      await phone.touch('touchEnd', []);
    });
  });

  test('a second tab reads the progress but saves nothing, so it cannot undo the first tab\'s', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const first = await Phone.open(context, t.url);
      await first.winAndSave();
      assert.equal(await first.page.isVisible('#note'), false);

      const second = await Phone.open(context, t.url);
      assert.equal((await second.state('currentLevel')).currentLevel, 2);
      assert.match(await second.page.textContent('#note'), /open in another tab: this one saves nothing/);
      // On a screen with no room below the game the note covers its bottom row: a tap hides it.
      await second.page.tap('#note');
      assert.equal(await second.page.isVisible('#note'), false);
      // The first tab gets ahead; the second, behind it, then wins a level of its own.
      for (let i = 0; i < 2; ++i) {
        await first.drawSolution();
        await first.tap('TapNextLevel');
      }
      await first.saved();
      await second.tap('TapPlay');
      await second.drawSolution();
      await second.tap('TapNextLevel');
      assert.equal((await second.state('currentLevel')).currentLevel, 3);
      await second.saved();
      assert.equal(await second.page.evaluate(() => Module.qmSaved), 0);
      await second.page.close();

      await first.load();
      assert.equal((await first.state('currentLevel')).currentLevel, 4, 'the second tab undid nothing');
      assert.equal(await first.page.isVisible('#note'), false);
      await first.page.close();
      // With no other tab open, a new one saves again.
      const third = await Phone.open(context, t.url);
      assert.equal(await third.page.isVisible('#note'), false);
      assert.equal((await third.state('currentLevel')).currentLevel, 4);
    });
  });
  test('a browser that keeps no storage says so and the game plays in memory', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url, {
        beforeLoad: () => Object.defineProperty(window, 'indexedDB', { value: undefined }),
        // A phone whose home indicator takes the bottom 34 px.
        before: (p) => p.cdp.send('Emulation.setSafeAreaInsetsOverride', { insets: { bottom: 34 } }),
      });
      assert.match(await phone.page.textContent('#note'), /keeps no saved progress/);
      // The note's text stays above the indicator.
      const textBottom = await phone.page.evaluate(() => {
        const range = document.createRange();
        range.selectNodeContents(document.getElementById('note'));
        return range.getBoundingClientRect().bottom;
      });
      assert.ok(textBottom <= PHONE.viewport.height - 34, `text ends at ${textBottom}`);
      await phone.tap('TapPlay');
      await phone.drawSolution();
      assert.equal((await phone.state('currentLevel')).currentLevel, 2);
    });
  });

  test('sound switched on by a tap starts the page\'s audio', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      const audio = () => phone.page.evaluate(() => Module.SDL2?.audioContext?.state ?? 'none');
      assert.equal(await audio(), 'none');
      await phone.tap('TapPlay');
      await phone.tap('AudioOnOff');
      await phone.frames(3);
      assert.equal(await audio(), 'running');
    });
  });

  test('a step and a win vibrate where the browser can, and nothing does with the sound off', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      await context.addInitScript(() => {
        window.qmVibrations = [];
        navigator.vibrate = (pattern) => { window.qmVibrations.push(pattern); return true; };
      });
      const phone = await Phone.open(context, t.url);
      const felt = () => phone.page.evaluate(() => window.qmVibrations);
      await phone.tap('TapPlay');
      await phone.drawSolution();
      assert.deepEqual(await felt(), []);
      await phone.tap('TapNextLevel');
      await phone.tap('AudioOnOff');
      await phone.drawSolution();
      await phone.frames(3);
      const got = await felt();
      // Level 2's four steps, the last of which wins.
      assert.deepEqual(got.filter((p) => p === 8).length, 4, JSON.stringify(got));
      assert.deepEqual(got.filter((p) => Array.isArray(p)), [[30, 60, 90]]);
    });
  });

  test('a hidden page pauses the game and a shown one resumes it', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      await phone.tap('TapPlay');
      const show = (hidden) => phone.page.evaluate((h) => {
        Object.defineProperty(document, 'hidden', { value: h, configurable: true });
        Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
      const frames = () => phone.page.evaluate(() => Module._qm_frames());
      await show(true);
      await phone.frames(2);
      const hidden = await frames();
      await phone.frames(5);
      assert.equal(await frames(), hidden, 'no frames while hidden');
      await show(false);
      await phone.frames(5);
      assert.ok(await frames() > hidden + 2, 'frames again once shown');
    });
  });
  test('a page hidden by the browser, which then runs it no frames, saves and sets the reminder as it hides', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      await context.grantPermissions(['notifications']);
      const phone = await Phone.open(context, t.url);
      // Coins that only leaving would save: +40 watched in the middle of a level.
      await phone.adWatchedMidLevel();
      assert.equal((await phone.state('coins')).coins, 40);
      await phone.page.evaluate(() => {
        Module.pauseMainLoop();  // a hidden page gets no animation frames
        Object.defineProperty(document, 'hidden', { value: true, configurable: true });
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await phone.page.waitForFunction(() => Module.qmNotified === 1, null, { timeout: 5000 });
      await phone.saved();
      // The phone ends the page in the background: no beforeunload, so no quitting save.
      await phone.page.close({ runBeforeUnload: false });
      const again = await Phone.open(context, t.url);
      assert.deepEqual(await again.state('coins', 'currentLevel'), { coins: 40, currentLevel: 1 });
    });
  });
  test('coins won and spent in the middle of a level, and the hint they bought, outlive a page that is killed', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      await phone.adWatchedMidLevel();
      await phone.tap('TapHint');
      assert.deepEqual(await phone.state('coins', 'currentHintCell'), { coins: 15, currentHintCell: 3 });
      await phone.saved();
      // Killed as it plays: not hidden first, no beforeunload, so nothing saved on leaving.
      await phone.page.close({ runBeforeUnload: false });
      const again = await Phone.open(context, t.url);
      await again.tap('TapPlay');
      assert.deepEqual(await again.state('coins', 'currentLevel', 'currentHintCell'),
                       { coins: 15, currentLevel: 1, currentHintCell: 3 });
    });
  });
  test('after a first visit the page starts offline, and it can be installed', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const from = t.server.qmLog.length;
      const phone = await Phone.open(context, t.url);
      await phone.page.evaluate(async () => {
        const r = await navigator.serviceWorker.ready;
        await new Promise((done) => (r.active.state === 'activated' ? done() : r.active.addEventListener('statechange', done)));
      });
      // The offline copy is made from what the page already has: each file's body is sent once.
      const bodies = {};
      for (const [name, status] of t.server.qmLog.slice(from)) if (status === 200) bodies[name] = (bodies[name] || 0) + 1;
      for (const name of ['/index.html', '/quillmarch.js', '/quillmarch.wasm', '/quillmarch.data'])
        assert.equal(bodies[name], 1, `${name}: ${JSON.stringify(t.server.qmLog.slice(from))}`);
      const manifest = await phone.page.evaluate(async () => {
        const link = document.querySelector('link[rel=manifest]');
        const m = await (await fetch(link.href)).json();
        const icons = [];
        for (const icon of m.icons) {
          const r = await fetch(new URL(icon.src, link.href));
          icons.push([icon.sizes, r.ok, r.headers.get('content-type')]);
        }
        return { display: m.display, orientation: m.orientation, start: m.start_url, icons };
      });
      assert.deepEqual(manifest, {
        display: 'fullscreen', orientation: 'portrait', start: './',
        icons: [['256x256', true, 'image/png'], ['512x512', true, 'image/png']],
      });
      await context.setOffline(true);
      await phone.load();
      await phone.tap('TapPlay');
      assert.equal((await phone.state('gameIsActive')).gameIsActive, true);
    });
  });

  test('on a desktop browser the mouse draws', async () => {
    await inContext(t.browser, { viewport: { width: 900, height: 700 } }, async (context) => {
      const phone = await Phone.open(context, t.url);
      const mouse = phone.page.mouse;
      const press = async (at) => {
        await mouse.click(at[0], at[1]);
        await phone.frames(2);
      };
      await press(await phone.control('TapPlay'));
      const { solution } = await phone.state('solution');
      const at = [];
      for (const [c, r] of solution) at.push(await phone.square(c, r));
      await mouse.move(at[0][0], at[0][1]);
      await mouse.down();
      for (const [x, y] of at.slice(1)) {
        await mouse.move(x, y, { steps: 3 });
        await phone.frames(1);
      }
      await mouse.up();
      await phone.frames(2);
      assert.equal((await phone.state('currentLevel')).currentLevel, 2);
    });
  });
  // The page's picture once it has settled, and that of a fresh load at the same size.
  const picture = async (phone) => {
    await phone.frames(10);
    return phone.page.screenshot({ scale: 'css' });
  };
  const freshPicture = (options) => inContext(t.browser, options, async (c) => picture(await Phone.open(c, t.url)));

  test('a phone turned sideways is asked to turn back, and upright again shows a fresh load\'s picture', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      assert.equal(await phone.page.isVisible('#turn'), false);
      await phone.page.setViewportSize({ width: 844, height: 390 });
      await phone.frames(5);
      assert.deepEqual(await phone.page.evaluate(() => [canvas.width, canvas.height]), [1688, 780]);
      assert.equal(await phone.page.isVisible('#turn'), true);
      await phone.page.setViewportSize(PHONE.viewport);
      assert.equal(await phone.page.isVisible('#turn'), false);
      assert.ok((await picture(phone)).equals(await freshPicture(PHONE)), 'the turned page repainted at its size');
      await phone.tap('TapPlay');
      await phone.drawSolution();
      assert.equal((await phone.state('currentLevel')).currentLevel, 2);
    });
  });
  test('a desktop browser window of another shape keeps the game, repainted at every size', async () => {
    const wide = { viewport: { width: 900, height: 600 } }, tall = { viewport: { width: 500, height: 900 } };
    await inContext(t.browser, wide, async (context) => {
      const phone = await Phone.open(context, t.url);
      assert.equal(await phone.page.isVisible('#turn'), false);
      await phone.page.setViewportSize(tall.viewport);
      assert.ok((await picture(phone)).equals(await freshPicture(tall)), 'made tall');
      await phone.page.setViewportSize(wide.viewport);
      assert.ok((await picture(phone)).equals(await freshPicture(wide)), 'made wide again');
    });
  });
  test('a window wider than the largest drawing buffer still shows the whole game', async () => {
    // Past its largest size the browser makes the WebGL drawing buffer smaller than the
    // canvas; the game must not draw for pixels that are not there.
    await inContext(t.browser, { viewport: { width: 8400, height: 700 } }, async (context) => {
      const phone = await Phone.open(context, t.url);
      const sizes = () => phone.page.evaluate(() => {
        const gl = canvas.getContext('webgl');
        const box = canvas.getBoundingClientRect();
        return { canvas: [canvas.width, canvas.height], buffer: [gl.drawingBufferWidth, gl.drawingBufferHeight],
                 css: [box.width, box.height] };
      });
      let got = await sizes();
      assert.deepEqual(got.buffer, got.canvas, JSON.stringify(got));
      assert.deepEqual(got.css, [8400, 700]);
      // The picture is whole: the night sky in a corner, and Play's blue where the game says Play is.
      const pixel = async (x, y) => {
        const png = await phone.page.screenshot({ clip: { x, y, width: 1, height: 1 } });
        return phone.page.evaluate(async (b64) => {
          const img = new Image();
          img.src = 'data:image/png;base64,' + b64;
          await img.decode();
          const c = document.createElement('canvas');
          c.width = c.height = 1;
          const g = c.getContext('2d');
          g.drawImage(img, 0, 0);
          return Array.from(g.getImageData(0, 0, 1, 1).data.slice(0, 3));
        }, png.toString('base64'));
      };
      const [sr, sg, sb] = await pixel(8390, 690);
      assert.ok(sb > 20 && sb > sr, `the sky, not ${[sr, sg, sb]}`);
      const play = await phone.control('TapPlay');
      const [pr, pg, pb] = await pixel(Math.round(play[0]) - 40, Math.round(play[1]));
      assert.ok(pb > 150 && pb > pr + 80, `Play's fill, not ${[pr, pg, pb]}`);
      await phone.tap('TapPlay');
      assert.equal((await phone.state('gameIsActive')).gameIsActive, true);
      // Back to an ordinary size, the full pixel ratio again.
      await phone.page.setViewportSize({ width: 900, height: 600 });
      await phone.frames(5);
      got = await sizes();
      assert.deepEqual(got.canvas, [900, 600]);
    });
  });
  test('a line drawn by touch, back and forth, shows what the same scene painted afresh shows', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      // Each frame paints only what changed onto the canvas, which must keep the rest.
      const phone = await Phone.openAtLevel(context, t.url, 326);
      await phone.tap('TapPlay');
      const { solution } = await phone.state('solution');
      await phone.draw(solution.slice(0, 30));
      await phone.draw(solution.slice(12, 30).reverse());
      await phone.draw(solution.slice(12, 20));
      assert.equal((await phone.state('gameIsActive')).gameIsActive, true);
      const drawn = await picture(phone);
      // A canvas of another size, and back, is painted whole.
      await phone.page.setViewportSize({ width: PHONE.viewport.width + 1, height: PHONE.viewport.height });
      await phone.frames(5);
      await phone.page.setViewportSize(PHONE.viewport);
      assert.ok(drawn.equals(await picture(phone)), 'the picture drawn frame by frame is the one painted whole');
    });
  });
  test('the reminder: shown through the browser where the player allowed it, asked for at a tap where not', async () => {
    const hide = (page) => page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await inContext(t.browser, PHONE, async (allowed) => {
      await allowed.grantPermissions(['notifications']);
      const phone = await Phone.open(allowed, t.url);
      assert.equal(await phone.page.evaluate(() => Module.qmNotified || 0), 0);
      // Leaving the game turns the pending notification into the reminder, due at once.
      await hide(phone.page);
      await phone.page.waitForFunction(() => Module.qmNotified === 1, null, { timeout: 5000 });
    });
    await inContext(t.browser, PHONE, async (undecided) => {
      const phone = await Phone.open(undecided, t.url);
      assert.equal(await phone.page.evaluate(() => Module.qmAskNotifications), true);
      await phone.tap('TapPlay');
      assert.equal(await phone.page.evaluate(() => Module.qmAskNotifications), false);
      await hide(phone.page);
      await phone.page.waitForTimeout(300);
      assert.equal(await phone.page.evaluate(() => Module.qmNotified || 0), 0);
    });
  });
  test('an ad is the desktop\'s overlay: x3 plays a rewarded one, timed by settings.json in the page\'s storage', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      await phone.withShortAds();
      await phone.tap('TapPlay');
      await phone.drawSolution();
      await phone.tap('GetX3');
      assert.ok(await phone.control('adClose'), 'the ad is on screen');
      assert.equal(await phone.control('TapNextLevel'), null, 'nothing under the ad is in reach');
      // Watched to its end (half a second of frame time here; 120 frames are more at any
      // rate a browser runs them), then closed by touch: the reward is paid.
      await phone.frames(120);
      await phone.tap('adClose');
      assert.equal(await phone.control('adClose'), null);
      assert.equal((await phone.state('texts')).texts.addCoinsText, '+90');
      await phone.tap('TapNextLevel');
      assert.equal((await phone.state('coins')).coins, 90);
    });
  });
  test('game services: wins and hints reach the cloud in the page\'s storage, Ach and Top show them, a reload keeps them', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      assert.equal((await phone.state('signedIn')).signedIn, true);
      await phone.tap('TapPlay');
      await phone.drawSolution();
      await phone.tap('TapNextLevel');
      // Level 2 with the 30 coins of the first: one hint bought on the way.
      await phone.tap('TapHint');
      await phone.drawSolution();
      const won = await phone.state('currentLevel', 'coins', 'leaderboard', 'achievements', 'cloud');
      assert.equal(won.currentLevel, 3);
      assert.equal(won.leaderboard, 2);
      assert.deepEqual(won.achievements.achievement_5_hints, { unlocked: false, steps: 1 });
      assert.equal(JSON.parse(won.cloud).currentLevel, 2, 'the cloud copy is the save made on reaching level 2');
      await phone.tap('TapNextLevel');

      await phone.tap('OpenAchievementsPanel');
      const ach = (await phone.state('servicesScreen')).servicesScreen;
      assert.equal(ach.title, 'Achievements');
      assert.ok(ach.rows.includes('5 hints bought: 1 / 5'), ach.rows.join(' | '));
      // The screen takes every touch: the game's own buttons are out of reach until Close.
      assert.equal(await phone.control('OpenLeaderboard'), null);
      await phone.tap('servicesClose');
      assert.equal((await phone.state('servicesScreen')).servicesScreen, null);
      await phone.tap('OpenLeaderboard');
      assert.deepEqual((await phone.state('servicesScreen')).servicesScreen.rows, ['#1 Player: 2 *']);
      await phone.tap('servicesClose');
      await phone.saved();

      await phone.load();
      const back = await phone.state('signedIn', 'leaderboard', 'achievements', 'cloud');
      assert.equal(back.signedIn, true);
      assert.equal(back.leaderboard, 2);
      assert.deepEqual(back.achievements.achievement_5_hints, { unlocked: false, steps: 1 });
      assert.equal(JSON.parse(back.cloud).currentLevel, 3);
      assert.ok(phone.messages.every((m) => !/game services:/.test(m)), phone.messages.join('\n'));
    });
  });
  test('a browser out of room for the save says so, the game goes on, and a later save clears it', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      // The origin's real quota at one byte, set before the site first uses its storage
      // (where Chromium reads it): every copy's commit aborts.
      const origin = new URL(t.url).origin;
      const phone = await Phone.open(context, t.url, {
        before: (p) => p.cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: 1 }),
      });
      await phone.winAndSave();
      assert.ok(await phone.page.evaluate(() => Module.qmSaveFailures) > 0);
      assert.match(await phone.page.textContent('#note'), /no room left for the page: progress is not being kept/);
      assert.equal(await phone.page.isVisible('#note'), true);
      assert.deepEqual(await phone.state('currentLevel', 'gameIsActive'), { currentLevel: 2, gameIsActive: true });
      // Room again: the next save carries everything and the note goes.
      await phone.cdp.send('Storage.overrideQuotaForOrigin', { origin });
      await phone.drawSolution();
      await phone.tap('TapNextLevel');
      await phone.saved();
      assert.ok(await phone.page.evaluate(() => Module.qmSaved) > 0);
      assert.equal(await phone.page.isVisible('#note'), false);
      await phone.load();
      assert.equal((await phone.state('currentLevel')).currentLevel, 3);
    });
  });
  test('unreadable entries in the stored folder are set aside, and the page saves on', async () => {
    await inContext(t.browser, PHONE, async (context) => {
      let phone = await Phone.open(context, t.url);
      await phone.winAndSave();
      // The game's tab goes without its closing save (which would drop what its folder
      // lacks); the entries are written from another page of the site, as another program
      // or an old build might have left them.
      await phone.page.close();
      const other = await context.newPage();
      await other.goto(t.url + 'manifest.webmanifest');
      const keys = (db, store) => other.evaluate(([d, s]) => new Promise((done, fail) => {
        const open = indexedDB.open(d);
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const r = open.result.transaction([s]).objectStore(s).getAllKeys();
          r.onsuccess = () => { open.result.close(); done(r.result.map(String)); };
        };
      }), [db, store]);
      const bad = ['/data/bad-mode', '/data/bad-contents', '/data/no-folder/file', '/data/../escape'];
      await other.evaluate((paths) => new Promise((done) => {
        const open = indexedDB.open('/data');
        open.onsuccess = () => {
          const tx = open.result.transaction(['FILE_DATA'], 'readwrite');
          const store = tx.objectStore('FILE_DATA');
          const timestamp = new Date();
          store.put({ timestamp, mode: 0o140644, contents: new Uint8Array(3) }, paths[0]);
          store.put({ timestamp, mode: 0o100644, contents: { not: 'bytes' } }, paths[1]);
          store.put({ timestamp, mode: 0o100644, contents: new Uint8Array(3) }, paths[2]);
          store.put({ timestamp, mode: 0o100644, contents: new Uint8Array(3) }, paths[3]);
          tx.oncomplete = () => { open.result.close(); done(); };
        };
      }), bad);

      phone = await Phone.open(context, t.url);
      assert.equal(await phone.page.isVisible('#note'), false);
      assert.equal((await phone.state('currentLevel')).currentLevel, 2, 'the good entries came back');
      assert.deepEqual((await keys('quillmarch-set-aside', 'entries')).map((k) => k.split(' ')[0]).sort(), [...bad].sort());
      const left = await keys('/data', 'FILE_DATA');
      assert.ok(bad.every((p) => !left.includes(p)), left.join(' '));
      await phone.winAndSave();
      assert.deepEqual(await phone.page.evaluate(() => [Module.qmSaved > 0, Module.qmSaveFailures]), [true, 0]);
      await phone.load();
      assert.equal((await phone.state('currentLevel')).currentLevel, 3);
    });
  });
  test('the WebGL context made while the game downloads is the one its window asks for, in the page\'s colour meanwhile', async () => {
    const made = () => {
      const gl = document.getElementById('canvas').getContext('webgl');
      const a = gl.getContextAttributes();
      const pixel = new Uint8Array(4);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      return { attributes: [a.alpha, a.depth, a.stencil, a.antialias, a.preserveDrawingBuffer], pixel: [...pixel] };
    };
    await inContext(t.browser, PHONE, async (context) => {
      // The game's code held back: the page as it waits for it.
      await context.route('**/quillmarch.wasm', () => {});
      const page = await context.newPage();
      await page.goto(t.url);
      await page.waitForSelector('#loading');
      const waiting = await page.evaluate(made);
      assert.deepEqual(waiting.pixel, [0x20, 0x24, 0x2c, 255], 'not black: the page\'s own colour');
      assert.deepEqual(waiting.attributes, [false, true, false, false, true]);
    });
    await inContext(t.browser, PHONE, async (context) => {
      const phone = await Phone.open(context, t.url);
      // What the game's window asked for (its GL layer keeps the request) is what it got.
      const asked = await phone.page.evaluate(() => {
        const a = GL.contexts.filter(Boolean)[0].attributes;
        return [a.alpha, a.depth, a.stencil, a.antialias, a.preserveDrawingBuffer].map(Boolean);
      });
      assert.deepEqual(asked, (await phone.page.evaluate(made)).attributes);
    });
  });
  test('a first download that fails says so and offers a retry, which starts the game', async () => {
    for (const file of ['quillmarch.js', 'quillmarch.wasm', 'quillmarch.data']) {
      await inContext(t.browser, PHONE, async (context) => {
        const pattern = `**/${file}`;
        await context.route(pattern, (route) => route.abort('internetdisconnected'));
        const page = await context.newPage();
        await page.goto(t.url);
        await page.waitForSelector('#retry', { timeout: 10000 });
        assert.match(await page.textContent('#loading'), /could not be downloaded/, file);
        await context.unroute(pattern);
        const phone = new Phone(page, await context.newCDPSession(page));
        await Promise.all([page.waitForNavigation(), page.tap('#retry')]);
        await phone.load(null, { navigate: false });
        assert.equal((await phone.state('currentLevel')).currentLevel, 1, file);
      });
    }
  });
});
