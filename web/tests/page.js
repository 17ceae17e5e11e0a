// Drives the web page in headless Chromium as a phone: 390 x 844 CSS pixels at three
// device pixels each, touch only. Fingers go through the browser's own touch events;
// the page's read-only questions (qm_state, qm_square, qm_control) say where to put them.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { serve } = require('./serve.js');

const DIST = process.env.QM_WEB_DIST || path.join(__dirname, '..', 'dist');
const CHROMIUM = process.env.QM_CHROMIUM || '/usr/bin/chromium';
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true };

// Why the page cannot be tried here, or null when it can.
function missing() {
  if (!fs.existsSync(CHROMIUM)) return `no Chromium at ${CHROMIUM}`;
  if (!fs.existsSync(path.join(DIST, 'quillmarch.wasm'))) return `no web build in ${DIST} (scripts/web-build.sh)`;
  try {
    require.resolve('playwright-core');
  } catch {
    return 'playwright-core is not installed (npm ci in web/tests)';
  }
  return null;
}

async function launch() {
  const { chromium } = require('playwright-core');
  const server = await serve(DIST);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    // Software WebGL: the machines that run this have no graphics card.
    args: ['--enable-unsafe-swiftshader', '--no-sandbox', '--autoplay-policy=user-gesture-required'],
  });
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    browser, url, server,
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

// A fresh browser context (its own storage) for fn, closed however fn ends.
async function inContext(browser, options, fn) {
  const context = await browser.newContext(options);
  try {
    return await fn(context);
  } finally {
    await context.close();
  }
}

class Phone {
  constructor(page, cdp) {
    this.page = page;
    this.cdp = cdp;
    this.messages = [];
    page.on('console', (m) => this.messages.push(m.text()));
    page.on('pageerror', (e) => this.messages.push('pageerror: ' + e.message));
  }

  // beforeLoad runs in the page ahead of its scripts; before(phone) runs here ahead of
  // the navigation (through the browser's own controls, phone.cdp).
  static async open(context, url, { beforeLoad, before } = {}) {
    const page = await context.newPage();
    context.qmFront = page;  // a new tab opens in front
    if (beforeLoad) await page.addInitScript(beforeLoad);
    const phone = new Phone(page, await context.newCDPSession(page));
    if (before) await before(phone);
    await phone.load(url);
    return phone;
  }

  // A tab behind another gets its animation frames about once a second, and every step
  // here waits on frames: whichever tab is driven comes to the front first.
  async front() {
    const context = this.page.context();
    if (context.qmFront === this.page) return;
    await this.page.bringToFront();
    context.qmFront = this.page;
  }

  // Loads url (or the page again; with navigate false, waits for a load under way).
  async load(url, { navigate = true } = {}) {
    await this.front();
    if (navigate) await (url ? this.page.goto(url) : this.page.reload());
    // Nothing is asked of the game before its first frame is up: a question answered
    // meanwhile (the state reads the cloud file) would be start-up work the page itself
    // does not do, and would delay that frame.
    await this.page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun && Module.qmFirstFrameAt &&
                                          Module.ccall('qm_state', 'string', ['string'], ['currentLevel']) !== 'null',
                                    null, { timeout: 20000 });
    await this.frames(2);
  }

  // Waits for n animation frames, each of which runs one frame of the game.
  async frames(n = 1) {
    await this.front();
    return this.page.evaluate((count) => new Promise((done) => {
      const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : done());
      step(count);
    }), n);
  }

  async state(...keys) {
    return JSON.parse(await this.page.evaluate((k) => Module.ccall('qm_state', 'string', ['string'], [k]), keys.join(',')));
  }
  async square(column, row) {
    const at = JSON.parse(await this.page.evaluate(([c, r]) => Module.ccall('qm_square', 'string', ['number', 'number'], [c, r]), [column, row]));
    if (!at) throw new Error(`square ${column},${row} is not on the screen`);
    return at;
  }
  async control(operation, item = '') {
    return JSON.parse(await this.page.evaluate(([o, i]) => Module.ccall('qm_control', 'string', ['string', 'string'], [o, i]), [operation, item]));
  }

  // Fingers: each point is {x, y, id}; the browser delivers them as touch events.
  async touch(type, points) {
    await this.front();
    await this.cdp.send('Input.dispatchTouchEvent', {
      type, touchPoints: points.map((p) => ({ x: p.x, y: p.y, id: p.id ?? 0, radiusX: 4, radiusY: 4, force: 1 })),
    });
    await this.frames(1);
  }

  async tap(operation, item = '') {
    const at = await this.control(operation, item);
    if (!at) throw new Error(`no shown control for ${operation} ${item}`);
    await this.touch('touchStart', [{ x: at[0], y: at[1] }]);
    await this.touch('touchEnd', []);
    await this.frames(2);
  }

  // One finger down on the first square and through the others, then lifted.
  async draw(squares) {
    const points = [];
    for (const [c, r] of squares) points.push(await this.square(c, r));
    await this.touch('touchStart', [{ x: points[0][0], y: points[0][1] }]);
    for (let i = 1; i < points.length; ++i) {
      // Through the middle of the way as well, as a real finger passes.
      const [ax, ay] = points[i - 1], [bx, by] = points[i];
      await this.touch('touchMove', [{ x: (ax + bx) / 2, y: (ay + by) / 2 }]);
      await this.touch('touchMove', [{ x: bx, y: by }]);
    }
    await this.touch('touchEnd', []);
    await this.frames(2);
  }

  // Draws the level's solution with one finger, which wins it.
  async drawSolution() {
    await this.draw((await this.state('solution')).solution);
  }

  // Play, the level drawn to its win and Next: the level after it, saved to IndexedDB.
  async winAndSave() {
    await this.tap('TapPlay');
    await this.drawSolution();
    await this.tap('TapNextLevel');
    await this.saved();
  }

  // A new tab whose saved game is at `level`, written as the game writes it; the tab that
  // wrote it goes without its closing save, which would put its own level back.
  static async openAtLevel(context, url, level) {
    const writer = await Phone.open(context, url);
    await writer.page.evaluate((n) => {
      FS.writeFile('/data/prefs.json', JSON.stringify({ data: JSON.stringify({ currentLevel: n }) }));
      Module.qmFlush();
    }, level);
    await writer.saved();
    await writer.page.close();
    const phone = await Phone.open(context, url);
    const { currentLevel } = await phone.state('currentLevel');
    if (currentLevel !== level) throw new Error(`the saved game was not taken up: level ${currentLevel}, not ${level}`);
    return phone;
  }

  // Ads that load in 0.1 s and last 0.5 s, written to the page's storage as a player's
  // settings.json would be, and the page loaded again to take them up.
  async withShortAds() {
    await this.page.evaluate(() => {
      FS.writeFile('/data/settings.json', JSON.stringify({ 'ads.loadSeconds': 0.1, 'ads.videoSeconds': 0.5 }));
      Module.qmFlush();
    });
    await this.saved();
    await this.load();
  }

  // Level 1 opened and a rewarded ad watched to its end and closed there: +40 coins that
  // only a save made in the middle of a level keeps.
  async adWatchedMidLevel() {
    await this.withShortAds();
    await this.tap('TapPlay');
    await this.tap('TapRewardedAds');
    await this.frames(120);
    await this.tap('adClose');
  }

  // Resolves once every save so far is in IndexedDB.
  async saved() {
    await this.front();
    await this.page.waitForFunction(() => !Module.qmSyncing && !Module.qmDirty, null, { timeout: 10000, polling: 20 });
  }
}

module.exports = { missing, launch, inContext, Phone, PHONE, DIST };
