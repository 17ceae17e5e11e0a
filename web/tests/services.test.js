// The page on a game-services server: a throwaway PostgreSQL and quillmarch-services on
// free ports, the page allowed by CORS, and the headless desktop game on the same account.
// Skipped, with the reason, where PostgreSQL or the native build is missing; with
// QM_WEB_REQUIRED=1 (CI) that is a failure instead.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { missing, inContext, Phone, PHONE, DIST } = require('./page.js');
const { serve } = require('./serve.js');

const ROOT = path.join(__dirname, '..', '..');
const BUILD = process.env.QM_BUILD || path.join(ROOT, 'build');
const GAME = path.join(BUILD, 'quillmarch');
const SERVER = path.join(BUILD, 'server', 'quillmarch-services');
const PG = path.join(ROOT, 'scripts', 'pg-throwaway.sh');

function why() {
  const page = missing();
  if (page) return page;
  for (const file of [GAME, SERVER]) if (!fs.existsSync(file)) return `no ${file} (the native build)`;
  const bins = fs.existsSync('/usr/lib/postgresql') ? fs.readdirSync('/usr/lib/postgresql') : [];
  if (!bins.some((v) => fs.existsSync(`/usr/lib/postgresql/${v}/bin/initdb`))) return 'no PostgreSQL (postgresql-15)';
  return null;
}
const skip = why();
if (skip && process.env.QM_WEB_REQUIRED === '1') throw new Error(`services page tests cannot run: ${skip}`);
if (skip) console.log(`services page tests skipped: ${skip}`);

// The server on a free port; resolves with its address once it listens.
function startServer(db, origin) {
  return new Promise((done, fail) => {
    const child = spawn(SERVER, ['--db', db, '--listen', '127.0.0.1:0', '--quiet', '--allow-origin', origin,
                                 '--rate-per-address', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    child.stderr.on('data', (c) => { err += c; });
    child.stdout.on('data', (c) => {
      out += c;
      const m = /listening on ([\d.]+):(\d+)/.exec(out);
      if (m) done({ child, url: `http://${m[1]}:${m[2]}` });
    });
    child.on('exit', (code) => fail(new Error(`the server exited (${code}): ${err}`)));
  });
}

test.describe('the page on a game-services server', { skip: skip || false }, () => {
  let dir, db, page, services, browser;
  test.before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-page-services-'));
    fs.chmodSync(dir, 0o755);  // the cluster runs as nobody under root
    db = execFileSync(PG, ['start', path.join(dir, 'pg')], { encoding: 'utf8' }).trim();
    page = await serve(DIST);
    const origin = `http://127.0.0.1:${page.address().port}`;
    services = await startServer(db, origin);
    const { chromium } = require('playwright-core');
    browser = await chromium.launch({
      executablePath: process.env.QM_CHROMIUM || '/usr/bin/chromium',
      args: ['--enable-unsafe-swiftshader', '--no-sandbox', '--autoplay-policy=user-gesture-required'],
    });
    page.origin = origin;
  });
  test.after(async () => {
    await browser?.close();
    if (page) await new Promise((r) => page.close(r));
    services?.child.kill('SIGTERM');
    if (dir) {
      try { execFileSync(PG, ['stop', path.join(dir, 'pg')]); } catch {}
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  // The headless desktop game on the data folder of one device; the last state line.
  const play = (device, script) => {
    const file = path.join(dir, 'script');
    fs.writeFileSync(file, script);
    const out = execFileSync(GAME, ['--headless', '--script', file, '--data-dir', path.join(dir, device),
                                    '--services', services.url], { encoding: 'utf8' });
    const states = out.split('\n').filter((l) => l.startsWith('state '));
    return states.length ? JSON.parse(states[states.length - 1].slice(6)) : null;
  };
  const WIN = 'tap TapPlay\nsolve\nframes 3\ntap TapNextLevel\nframes 3\n';

  // Frames until what(state) holds; the server answers a frame or more after a call.
  const until = async (phone, keys, what, label) => {
    let last;
    for (let i = 0; i < 200; ++i) {
      last = await phone.state(...keys);
      if (what(last)) return last;
      await phone.frames(3);
    }
    assert.fail(`${label}: ${JSON.stringify(last)}\n${phone.messages.join('\n')}`);
  };
  const rows = (s) => s.servicesScreen?.rows ?? [];

  test('a phone joined to a desktop\'s account: each sees the other\'s progress, Ach and Top show the server\'s', async () => {
    // The desktop wins two levels, buying a hint in the second; another player wins one.
    assert.deepEqual(play('desktop', `start\nframes 3\n${WIN}tap TapHint\nframes 3\n${WIN}dump currentLevel signedIn\n`),
                     { currentLevel: 3, signedIn: true });
    assert.deepEqual(play('rival', `setting services.server.account Rival\nstart\nframes 3\n${WIN}dump currentLevel\n`),
                     { currentLevel: 2 });
    const shown = execFileSync(GAME, ['account', '--services', services.url, '--data-dir', path.join(dir, 'desktop')],
                               { encoding: 'utf8' });
    const code = /code: (\w{6})/.exec(shown)?.[1];
    assert.ok(code, shown);

    await inContext(browser, PHONE, async (context) => {
      const base = `${page.origin}/`;
      const joinLink = `${base}?services=${encodeURIComponent(services.url)}&join=${code}`;
      // Refused: the device keeps an account of its own and the code stays unspent.
      const asked = [];
      const stranger = await Phone.open(context, joinLink, { before: (p) => p.page.on('dialog', (d) => {
        asked.push(d.message());
        return d.dismiss();
      }) });
      assert.equal(new URL(stranger.page.url()).searchParams.has('join'), false);
      assert.ok(asked.some((m) => m.includes(`the code ${code} on ${services.url}`)), asked.join('\n'));
      await until(stranger, ['signedIn', 'currentLevel'], (s) => s.signedIn && s.currentLevel === 1, 'an account of its own');
      await stranger.page.close();
    });

    await inContext(browser, PHONE, async (context) => {
      const base = `${page.origin}/`;
      const phone = await Phone.open(context, `${base}?services=${encodeURIComponent(services.url)}&join=${code}`,
                                     { before: (p) => p.page.on('dialog', (d) => (/joins this device/.test(d.message())
                                                                                ? d.accept() : d.dismiss())) });
      // The code leaves the address bar at once: a reload spends no try on it.
      assert.equal(new URL(phone.page.url()).searchParams.has('join'), false);
      // The account's level comes at sign-in: the copy further ahead wins.
      await until(phone, ['signedIn', 'currentLevel'], (s) => s.signedIn && s.currentLevel === 3, 'the desktop\'s level');

      await phone.tap('TapPlay');
      await phone.drawSolution();
      await phone.tap('TapNextLevel');
      await until(phone, ['cloud', 'leaderboard'], (s) => s.cloud && JSON.parse(s.cloud).currentLevel === 4 && s.leaderboard === 3,
                  'the phone\'s win on the server');

      await phone.tap('OpenAchievementsPanel');
      await until(phone, ['servicesScreen'], (s) => rows(s).includes('5 hints bought: 1 / 5'), 'the desktop\'s hint');
      await phone.tap('servicesClose');
      await phone.tap('OpenLeaderboard');
      await until(phone, ['servicesScreen'], (s) => rows(s).join('|') === '#1 Player: 3 *|#2 Rival: 1', 'the server\'s ranks');
      await phone.tap('servicesClose');
      await phone.saved();

      // An installed page starts without the query: the browser kept the server and the
      // page's storage the device, so this is the same account.
      await phone.load(base);
      await until(phone, ['signedIn', 'currentLevel'], (s) => s.signedIn && s.currentLevel === 4, 'after a reload');
      await phone.tap('OpenLeaderboard');
      await until(phone, ['servicesScreen'], (s) => rows(s).join('|') === '#1 Player: 3 *|#2 Rival: 1', 'the same account');
      await phone.tap('servicesClose');
      assert.ok(phone.messages.every((m) => !/game services:/.test(m)), phone.messages.join('\n'));

      // A link to another server (here the same one by another name, so another device)
      // makes an account there, and costs the device nothing on the first.
      await phone.load(`${base}?services=${encodeURIComponent(services.url.replace('127.0.0.1', 'localhost'))}`);
      await phone.tap('OpenLeaderboard');
      await until(phone, ['servicesScreen'], (s) => rows(s).length === 2 && !rows(s).some((r) => r.endsWith('*')),
                  'a new device on the other server');
      await phone.load(`${base}?services=${encodeURIComponent(services.url)}`);
      await phone.tap('OpenLeaderboard');
      await until(phone, ['servicesScreen'], (s) => rows(s).join('|') === '#1 Player: 3 *|#2 Rival: 1', 'the first account again');
    });

    // The phone's win reaches the desktop at its next start.
    assert.deepEqual(play('desktop', 'start\nframes 3\ndump currentLevel\n'), { currentLevel: 4 });
  });

  test('a link keeps its server for the next visits only when the player says so', async () => {
    await inContext(browser, PHONE, async (context) => {
      const base = `${page.origin}/`;
      const link = `${base}?services=${encodeURIComponent(services.url)}`;
      const asked = [];
      const answering = (yes) => ({ before: (phone) => phone.page.once('dialog', (d) => {
        asked.push(d.message());
        return yes ? d.accept() : d.dismiss();
      }) });
      const onTheServer = async (phone, what) => {
        await phone.tap('OpenLeaderboard');
        await until(phone, ['servicesScreen'], (s) => rows(s).some((r) => r.includes('Rival')), what);
        await phone.tap('servicesClose');
      };

      // Refused: this tab plays on the server, a later visit on the page's own cloud file.
      let phone = await Phone.open(context, link, answering(false));
      assert.equal(asked.length, 1);
      assert.match(asked[0], /game-services server http:\/\/127\.0\.0\.1:\d+/);
      await onTheServer(phone, 'the server, for this visit');
      await phone.load(base);
      await onTheServer(phone, 'the server, on a reload of the tab');
      await phone.page.close();
      phone = await Phone.open(context, base);
      await phone.tap('OpenLeaderboard');
      assert.equal((await phone.state('servicesScreen')).servicesScreen.subtitle, 'No scores yet: win a level');
      await phone.page.close();

      // Kept: a later visit without the query plays on it, and the same link asks no more.
      phone = await Phone.open(context, link, answering(true));
      assert.equal(asked.length, 2);
      await phone.page.close();
      phone = await Phone.open(context, base);
      await onTheServer(phone, 'the kept server on a later visit');
      await phone.load(link);
      assert.equal(asked.length, 2, 'asked again for the kept server');
    });
  });

  test('a server that does not answer: the page tries again, says so, and plays on with its own save', async () => {
    await inContext(browser, PHONE, async (context) => {
      // Port 1 on loopback: nothing listens there.
      const phone = await Phone.open(context, `${page.origin}/?services=${encodeURIComponent('http://127.0.0.1:1')}`);
      await until(phone, [], () => phone.messages.some((m) => /game services: no answer from the game-services server/.test(m)),
                  'the failed sign-in');
      assert.equal((await phone.state('signedIn')).signedIn, false);
      await phone.tap('TapPlay');
      await phone.drawSolution();
      assert.equal((await phone.state('currentLevel')).currentLevel, 2);
      await phone.tap('TapNextLevel');
      await phone.saved();
      await phone.load();
      assert.equal((await phone.state('currentLevel')).currentLevel, 2);
    });
  });

  test('a wrong code says so and the phone plays on its own account; ?services= goes back to the page\'s cloud file', async () => {
    await inContext(browser, PHONE, async (context) => {
      const base = `${page.origin}/`;
      const phone = await Phone.open(context, `${base}?services=${encodeURIComponent(services.url)}&join=ZZZZZZ`,
                                     { before: (p) => p.page.on('dialog', (d) => d.accept()) });
      await until(phone, ['signedIn'], (s) => s.signedIn, 'signed in');
      await until(phone, [], () => phone.messages.some((m) => /joining an account: this code is wrong, spent or expired/.test(m)),
                  'the refused code');
      await phone.tap('OpenLeaderboard');
      await until(phone, ['servicesScreen'], (s) => rows(s).length === 2 && !rows(s).some((r) => r.endsWith('*')),
                  'a new account, with no score yet');
      await phone.tap('servicesClose');

      await phone.load(`${base}?services=`);
      await phone.tap('OpenLeaderboard');
      assert.equal((await phone.state('servicesScreen')).servicesScreen.subtitle, 'No scores yet: win a level');
    });
  });
});
