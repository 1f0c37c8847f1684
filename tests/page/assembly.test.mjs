// The page is assembled at build time from the shell markup, one fragment
// per screen and its scripts and style sheets: the program serves one
// document, and the embed tool refuses what it cannot take in whole.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

const root = new URL('../../', import.meta.url).pathname;
const embed = process.env.TORVANEL_EMBED_ASSETS || join(root, 'build/embed_assets');
const exe = process.env.TORVANEL_EXE || join(root, 'build/torvanel');
// the fragments that are screens; the others are overlays and documents they include
const SCREENS = readdirSync(join(root, 'ui/screens'))
  .filter((f) => /^<section class="screen" data-screen="/.test(readFileSync(join(root, 'ui/screens', f), 'utf8')))
  .map((f) => f.replace(/\.html$/, '')).sort();

describe('the assembled page', () => {
  const env = withProgram({ before, after, afterEach });
  const get = async (path) => {
    const r = await fetch(env.url(path));
    return r.text();
  };

  it('is one document holding every screen fragment once', async () => {
    const html = await get('/');
    assert.doesNotMatch(html, /<!-- include/);
    const keys = [...html.matchAll(/<section class="screen" data-screen="([a-z]+)"/g)].map((m) => m[1]).sort();
    assert.deepEqual(keys, SCREENS);
    assert.equal(SCREENS.length, 11);
    // the fragments and the folder's documentation are no files of their own
    for (const path of ['/screens/bunseki.html', '/README.md']) assert.equal(await get(path), html, path);
    // the build folder holds the page as served, without the bridge
    const built = readFileSync(join(dirname(exe), 'page/index.html'), 'utf8');
    assert.equal(html.replace(/<script>\(function \(\) \{\nconst TOKEN[\s\S]*?<\/script>/, ''), built);
  });

  it('holds its scripts and style sheets, so that the browser asks for nothing else of its own but images', async () => {
    const html = await get('/');
    assert.doesNotMatch(html, /<script[^>]* src=|<link [^>]*stylesheet/);
    const scripts = [...html.matchAll(/<script data-src="([^"]+)">/g)].map((m) => m[1]);
    const source = readFileSync(join(root, 'ui/index.html'), 'utf8');
    assert.deepEqual(scripts, [...source.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]));
    assert.equal(scripts[0], 'mihon.js');
    // the bridge, then the head's scripts, then the body's
    assert.ok(html.indexOf('const TOKEN') < html.indexOf('<script data-src="mihon.js">'));
    assert.ok(html.indexOf('<script data-src="js/appearance.js">') < html.indexOf('</head>'));
    assert.ok(html.indexOf('<body>') < html.indexOf('<script data-src="js/routing.js">'));
    const sheets = [...html.matchAll(/<style data-src="([^"]+)">/g)].map((m) => m[1]);
    assert.deepEqual(sheets, [...source.matchAll(/<link rel="stylesheet" href="([^"]+)">/g)].map((m) => m[1]));

    const asked = [];
    const page = await env.openPage('/', (p) => p.on('request', (r) => asked.push(new URL(r.url()).pathname)));
    await page.waitForSelector('.askbtn', { state: 'attached' });
    const own = asked.filter((path) => !path.startsWith('/ipc/') && path !== '/events');
    assert.deepEqual(own.filter((path) => !path.startsWith('/img/')), ['/']);
    // a sheet's picture is named from the page now, and is there
    const picture = await page.evaluate(() => getComputedStyle(document.querySelector('.askbtn'), '::before').backgroundImage);
    assert.match(picture, /^url\("http:\/\/127\.0\.0\.1:\d+\/img\/kavo\.png"\)$/);
    assert.equal((await fetch(env.url('/img/kavo.png'))).headers.get('content-type'), 'image/png');
  });
});

describe('the embed tool', () => {
  let folder;
  before(() => { folder = mkdtempSync(join(tmpdir(), 'torvanel-embed-')); });
  after(() => rmSync(folder, { recursive: true, force: true }));

  // Lays out a page folder, runs the tool on it; its status, message and output.
  const run = (name, files) => {
    const ui = join(folder, name, 'ui');
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(ui, path)), { recursive: true });
      writeFileSync(join(ui, path), text);
    }
    const out = join(folder, name, 'assets.cpp');
    const assembled = join(folder, name, 'page');
    const r = spawnSync(embed, [ui, out, assembled], { encoding: 'utf8' });
    return {
      status: r.status, stderr: r.stderr.trim(),
      keys: existsSync(out) ? [...readFileSync(out, 'utf8').matchAll(/\{"(\/[^"]*)"/g)].map((m) => m[1]) : null,
      page: existsSync(join(assembled, 'index.html')) ? readFileSync(join(assembled, 'index.html'), 'utf8') : null,
    };
  };

  it('puts each included file in place of its line, nested too', () => {
    const r = run('nested', {
      'index.html': '<main>\n  <!-- include screens/a.html -->\n</main>\n',
      'screens/a.html': '<section>a</section>\n<!--include screens/b.html-->\n  <!-- include  screens/b.html  -->\n',
      'screens/b.html': '<p>b</p>',
      'README.md': '# the page',
      'js/x.js': 'x();\n',
    });
    assert.equal(r.status, 0, r.stderr);
    // a line is an include only in the exact form
    assert.equal(r.page, '<main>\n<section>a</section>\n<!--include screens/b.html-->\n<p>b</p>\n</main>\n');
    assert.deepEqual(r.keys, ['/index.html', '/js/x.js']);
  });

  it('takes in the scripts and style sheets a page links, in their places, with the pictures of a sheet named from the page', () => {
    const r = run('inlined', {
      'index.html': '<head>\n<script src="first.js"></script>\n  <link rel="stylesheet" href="css/a.css">\n</head>\n' +
        '<body>\n<!-- include screens/s.html -->\n<script src="js/b.js"></script>\n<script>inline();</script>\n</body>\n',
      'screens/s.html': '<section>s</section>\n<script src="js/c.js"></script>\n',
      'first.js': 'one();',
      'js/b.js': 'two();\n',
      'js/c.js': 'three("<\\/script>");\n',
      'js/unlinked.js': 'four();\n',
      'css/a.css': '.x { background: url("../img/p.png"); }\n.y { background: URL( ../img/p.png#f ) }\n' +
        ".z { background: url(data:image/png;base64,AAAA) }\n.w { background: url('/img/p.png') }\n",
      'img/p.png': 'p',
    });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.page, '<head>\n<script data-src="first.js">\none();\n</script>\n' +
      '<style data-src="css/a.css">\n.x { background: url("img/p.png"); }\n.y { background: URL( img/p.png#f ) }\n' +
      ".z { background: url(data:image/png;base64,AAAA) }\n.w { background: url('/img/p.png') }\n</style>\n</head>\n" +
      '<body>\n<section>s</section>\n<script data-src="js/c.js">\nthree("<\\/script>");\n</script>\n' +
      '<script data-src="js/b.js">\ntwo();\n</script>\n<script>inline();</script>\n</body>\n');
    // what a page took in is no file of its own; what no page links still is
    assert.deepEqual(r.keys, ['/img/p.png', '/index.html', '/js/unlinked.js']);
  });

  it('stops the build on a script or style sheet it cannot take in whole', () => {
    const cases = [
      ['a script that ends its element', { 'index.html': '<script src="a.js"></script>\n', 'a.js': 'x();\nvar s = "</SCRIPT>";\n' },
        'embed_assets: a.js:2: "</script" cannot stand inside the page\'s <script> element'],
      ['a script that opens a comment', { 'index.html': '<script src="a.js"></script>\n', 'a.js': 'if (a <!--b) x();\n' },
        'embed_assets: a.js:1: "<!--" cannot stand inside the page\'s <script> element'],
      ['a sheet that ends its element', { 'index.html': '<link rel="stylesheet" href="a.css">\n', 'a.css': 'p {}\n\n</style >\n' },
        'embed_assets: a.css:3: "</style" cannot stand inside the page\'s <style> element'],
      ['a deferred script', { 'index.html': '<p>\n<script defer src="a.js"></script>\n', 'a.js': 'x();\n' },
        'embed_assets: index.html:2: a script or style sheet is taken into the page only from a line ' +
        '<script src="…"></script> or <link rel="stylesheet" href="…">'],
      ['a sheet for one medium', { 'index.html': '<link rel="stylesheet" media="print" href="a.css">\n', 'a.css': 'p {}\n' },
        'embed_assets: index.html:1: a script or style sheet is taken into the page only from a line ' +
        '<script src="…"></script> or <link rel="stylesheet" href="…">'],
      ['a missing script', { 'index.html': '<p>\n<script src="js/none.js"></script>\n' },
        'embed_assets: index.html:2: no file js/none.js inside the page folder'],
      ['an outside script', { 'index.html': '<script src="https://example.com/x.js"></script>\n' },
        'embed_assets: index.html:1: no file https://example.com/x.js inside the page folder'],
      ['a missing picture', { 'index.html': '<link rel="stylesheet" href="css/a.css">\n', 'css/a.css': 'p {\n  background: url(../img/none.png);\n}\n' },
        'embed_assets: css/a.css:2: no file ../img/none.png inside the page folder'],
    ];
    for (const [name, files, message] of cases) {
      const r = run(name, files);
      assert.deepEqual([r.status, r.stderr, r.keys], [1, message, null], name);
    }
  });

  it('stops the build on an include it cannot follow', () => {
    const cases = [
      ['missing', { 'index.html': '<p>\n\n<!-- include screens/none.html -->\n' },
        'embed_assets: index.html:3: no file screens/none.html inside the page folder'],
      ['outside', { 'index.html': '<!-- include ../secret.html -->\n', '../secret.html': 'x' },
        'embed_assets: index.html:1: no file ../secret.html inside the page folder'],
      ['a folder', { 'index.html': '<!-- include screens -->\n', 'screens/a.html': 'a' },
        'embed_assets: index.html:1: no file screens inside the page folder'],
      ['circular', { 'index.html': '<!-- include screens/a.html -->\n', 'screens/a.html': '<!-- include screens/b.html -->\n',
        'screens/b.html': '<!-- include screens/a.html -->\n' }, 'embed_assets: circular include of screens/a.html'],
    ];
    for (const [name, files, message] of cases) {
      const r = run(name, files);
      assert.deepEqual([r.status, r.stderr, r.keys], [1, message, null], name);
    }
  });
});
