// A picture of the page on a phone for the README: Play tapped and level 1 half drawn,
// at 390 x 844 CSS pixels. node web/tests/shot.js OUT.png (after scripts/web-build.sh).
'use strict';
const { missing, launch, Phone, PHONE } = require('./page.js');

(async () => {
  const out = process.argv[2];
  const why = missing();
  if (!out || why) throw new Error(why || 'usage: node web/tests/shot.js OUT.png');
  const t = await launch();
  try {
    const phone = await Phone.open(await t.browser.newContext(PHONE), t.url);
    await phone.tap('TapPlay');
    const { solution } = await phone.state('solution');
    await phone.draw(solution.slice(0, 3));
    await phone.frames(10);
    await phone.page.screenshot({ path: out, scale: 'css' });
  } finally {
    await t.close();
  }
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
