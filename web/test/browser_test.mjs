// The playground's browser test: headless Chromium (the system's) loads the
// page from a server of its own on 127.0.0.1 and every example runs through
// the page; its screen(), its canvas and its output must match what
// `sis20x run --raw` gives for the same script. Then a script is stepped and
// slid through line by line against the native run of its first lines, a
// script error must mark its line, and the downloaded PNG must hold the CLI's
// picture.
//
//   node test/browser_test.mjs --site DIR --sis20x PATH [--examples DIR]
//        [--chromium PATH] [--screenshot FILE]
//
// Ends with "N passed, N failed" and exits non-zero on any failure.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');

function options() {
  const o = {
    site: path.join(root, 'build-web', 'site'),
    sis20x: path.join(root, 'build-web-native', 'sis20x'),
    examples: path.join(root, 'examples'),
    chromium: '/usr/bin/chromium',
    screenshot: '',
  };
  const args = process.argv.slice(2);
  for (let i = 0; i < args.length; i += 2) {
    const key = args[i].replace(/^--/, '');
    if (!(key in o) || i + 1 >= args.length) throw new Error(`unknown or incomplete option ${args[i]}`);
    o[key] = path.resolve(args[i + 1]);
  }
  return o;
}

const Width = 1280;
const Height = 1024;
const Palette = [
  0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
];

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    ++passed;
    console.log(`ok   ${name}`);
  } else {
    ++failed;
    console.log(`FAIL ${name}${detail ? `: ${detail}` : ''}`);
  }
}

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The native program on a script text: its screen, output lines and errors.
function nativeRun(sis20x, text, folder, name) {
  const script = path.join(folder, `${name}.host`);
  const raw = path.join(folder, `${name}.raw`);
  const png = path.join(folder, `${name}.png`);
  fs.writeFileSync(script, text, 'latin1');
  let stdout = '';
  let stderr = '';
  let status = 0;
  try {
    stdout = execFileSync(sis20x, ['run', script, '--raw', raw, '--png', png], { encoding: 'latin1', stdio: 'pipe' });
  } catch (e) {
    stdout = e.stdout || '';
    stderr = e.stderr || '';
    status = e.status;
  }
  return {
    screen: fs.readFileSync(raw),
    png: fs.readFileSync(png),
    output: stdout.split('\n').filter((l, i, all) => i < all.length - 1 || l !== ''),
    // The messages as the page words them: the page calls its script "script".
    errors: stderr.split('\n').filter((l) => l !== '').map((l) => l.split(script).join('script')),
    status,
  };
}

function firstDifference(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) {
    if (a[i] !== b[i]) return `pixel ${i % Width},${Math.floor(i / Width)}: page ${a[i]}, native ${b[i]}`;
  }
  return a.length === b.length ? 'none' : `lengths ${a.length} and ${b.length}`;
}

// The PNG's chunks, and its image data inflated.
function pngParts(bytes) {
  const chunks = {};
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IDAT') idat.push(data);
    else chunks[type] = Buffer.from(data);
    at += 12 + length;
  }
  return { chunks, rows: zlib.inflateSync(Buffer.concat(idat)) };
}

// In the page: hashes of screen() and of the canvas's pixels read back as
// palette indices, and how many canvas pixels are not a palette colour.
async function pageScreens(page) {
  return page.evaluate(async (palette) => {
    const hex = async (bytes) =>
      Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
    const screen = window.sis20x.screen();
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const index = new Map(palette.map((c, i) => [c, i]));
    const fromCanvas = new Uint8Array(rgba.length / 4);
    let foreign = 0;
    for (let i = 0; i < fromCanvas.length; ++i) {
      const c = (rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2];
      const v = index.get(c);
      if (v === undefined) ++foreign;
      fromCanvas[i] = v === undefined ? 255 : v;
    }
    return { screen: await hex(screen), canvas: await hex(fromCanvas), length: screen.length, foreign };
  }, Palette);
}

async function pageScreenBytes(page) {
  const b64 = await page.evaluate(() => {
    const s = window.sis20x.screen();
    let text = '';
    for (let i = 0; i < s.length; i += 0x8000) text += String.fromCharCode(...s.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(b64, 'base64');
}

async function compareScreens(page, name, want) {
  const got = await pageScreens(page);
  const wantHash = sha(want);
  const detail = got.screen === wantHash ? '' : firstDifference(await pageScreenBytes(page), want);
  check(`${name}: screen() matches sis20x run --raw`, got.length === Width * Height && got.screen === wantHash, detail);
  check(`${name}: canvas shows the screen in the palette`, got.foreign === 0 && got.canvas === wantHash,
    `${got.foreign} pixels of no palette colour`);
}

async function main() {
  const o = options();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sis20x-web-'));
  const server = await serve(o.site);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({ executablePath: o.chromium, headless: true, args: ['--no-sandbox'] });
  try {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1000 }, acceptDownloads: true });
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(url);
    await page.waitForSelector('body[data-ready]');
    check('the page starts', (await page.getAttribute('body', 'data-ready')) === 'true', problems.join('; '));
    for (const id of ['script', 'run', 'step', 'line', 'screen', 'output', 'state']) {
      check(`#${id} is on the page`, (await page.$(`#${id}`)) !== null);
    }

    // Every example, through the page and through the CLI.
    const files = fs.readdirSync(o.examples).filter((f) => f.endsWith('.host')).sort();
    const inMenu = await page.evaluate(() => window.sis20x.examples());
    check('the menu lists every example', JSON.stringify(inMenu) === JSON.stringify(files.map((f) => f.slice(0, -5))));
    for (const f of files) {
      const name = f.slice(0, -5);
      const text = fs.readFileSync(path.join(o.examples, f), 'latin1');
      const want = nativeRun(o.sis20x, text, folder, name);
      const got = await page.evaluate((t) => window.sis20x.run(t), text);
      check(`${name}: output lines match`, JSON.stringify(got.output) === JSON.stringify(want.output),
        `page ${got.output.length} lines, native ${want.output.length}`);
      check(`${name}: errors match`, JSON.stringify(got.errors.map((e) => e.message)) === JSON.stringify(want.errors),
        JSON.stringify(got.errors));
      await compareScreens(page, name, want.screen);
      const state = await page.evaluate(() => window.sis20x.state());
      const shown = await page.$$eval('#state tr', (rows) => rows.length);
      check(`${name}: state() and the table`, typeof state.ClipWindow === 'object' && shown === Object.keys(state).length);
    }

    // Stepping and the slider, against the native run of the first lines.
    const stepped = fs.readFileSync(path.join(o.examples, 'lines_and_state.host'), 'latin1');
    const lines = stepped.split('\n');
    const prefix = (n) => lines.slice(0, n).join('\n') + '\n';
    await page.evaluate((t) => {
      window.sis20x.run(t);
      window.sis20x.runTo(0);
    }, stepped);
    const stops = [];
    let wrongSteps = 0;
    for (let guard = 0; guard < lines.length; ++guard) {
      const line = await page.evaluate(() => window.sis20x.step());
      if (stops.length && line === stops[stops.length - 1]) break;
      stops.push(line);
      const slider = await page.$eval('#line', (e) => Number(e.value));
      const got = await pageScreens(page);
      const want = nativeRun(o.sis20x, prefix(line), folder, `step${line}`);
      if (slider !== line || got.canvas !== sha(want.screen) || got.screen !== sha(want.screen)) {
        ++wrongSteps;
        check(`step to line ${line}`, false, `slider at ${slider}`);
      }
    }
    const total = stepped.endsWith('\n') ? lines.length - 1 : lines.length;
    const active = lines.slice(0, total).map((l, i) => (/^\s*(#.*)?$/.test(l) ? 0 : i + 1)).filter((n) => n > 0);
    const expected = active[active.length - 1] < total ? [...active, total] : active;
    check(`steps stop at every line that calls or directs (${stops.length})`,
      JSON.stringify(stops) === JSON.stringify(expected), `stopped at ${stops.join(',')}`);
    check('every step shows the native screen of the first lines', wrongSteps === 0);
    for (const line of [active[2], active[Math.floor(active.length / 2)], total]) {
      await page.$eval('#line', (e, v) => {
        e.value = String(v);
        e.dispatchEvent(new Event('input'));
      }, line);
      const current = await page.$eval('#gutter .current', (e) => Number(e.textContent));
      check(`the slider at line ${line} marks it`, current === line);
      await compareScreens(page, `slider at line ${line}`, nativeRun(o.sis20x, prefix(line), folder, `slide${line}`).screen);
    }

    // A script error marks its line and keeps the screen as it was.
    const broken = 'OpenGraphics 4\nSetClipWindow 0 0 1279 1023\nSetColor 12\nFillRect 10 10 200 100\nLine 5 5 400\nLine 0 0 99 99\n';
    const bad = await page.evaluate((t) => window.sis20x.run(t), broken);
    const nativeBad = nativeRun(o.sis20x, broken, folder, 'broken');
    check('a script error names its line', bad.errors.length === 1 && bad.errors[0].line === 5, JSON.stringify(bad.errors));
    check('the error reads as the CLI prints it', JSON.stringify(bad.errors.map((e) => e.message)) === JSON.stringify(nativeBad.errors),
      `${JSON.stringify(bad.errors)} vs ${JSON.stringify(nativeBad.errors)}`);
    check('the editor marks the error line',
      (await page.$$eval('#gutter .error', (es) => es.map((e) => e.textContent)).then((t) => t.join(','))) === '5' &&
      (await page.$('#marks .error[data-line="5"]')) !== null);
    check('the error is listed beside the script', (await page.textContent('#errors')).includes('script:5:'));
    await compareScreens(page, 'the broken script', nativeBad.screen);

    // The PNG: the download holds the CLI's picture in the same chunks.
    const demo = fs.readFileSync(path.join(o.examples, 'demo.host'), 'latin1');
    await page.evaluate((t) => window.sis20x.run(t), demo);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#png')]);
    const downloaded = fs.readFileSync(await download.path());
    const cli = pngParts(nativeRun(o.sis20x, demo, folder, 'demo').png);
    const web = pngParts(downloaded);
    check('the PNG has the CLI PNG\'s header and palette',
      web.chunks.IHDR.equals(cli.chunks.IHDR) && web.chunks.PLTE.equals(cli.chunks.PLTE) && 'IEND' in web.chunks);
    check('the PNG holds the CLI PNG\'s rows', web.rows.equals(cli.rows));

    // How long a view of one line of a 400-line script takes: the run, the
    // canvas and the panels, from the slider's input event.
    const timing = await page.evaluate(() => {
      const slider = document.getElementById('line');
      const times = [];
      for (let k = 0; k < 15; ++k) {
        const line = 300 + 7 * k;
        const start = performance.now();
        slider.value = String(line);
        slider.dispatchEvent(new Event('input'));
        times.push(performance.now() - start);
      }
      times.sort((a, b) => a - b);
      return { median: times[Math.floor(times.length / 2)], max: times[times.length - 1], run: window.sis20x.timing() };
    });
    console.log(`timing: demo.host (${demo.split('\n').length} lines) to a chosen line: median ${timing.median.toFixed(1)} ms, ` +
      `slowest ${timing.max.toFixed(1)} ms (last: run ${timing.run.runMs.toFixed(1)} ms, drawn ${timing.run.drawMs.toFixed(1)} ms)`);

    if (o.screenshot) {
      await page.$eval('#line', (e) => {
        e.value = '410';
        e.dispatchEvent(new Event('input'));
      });
      await page.evaluate(() => {
        const editor = document.getElementById('script');
        const lines = editor.value.split('\n');
        let at = 0;
        for (let i = 0; i < 409; ++i) at += lines[i].length + 1;
        editor.setSelectionRange(at, at);
        editor.scrollTop = 390 * 18 - editor.clientHeight / 2;
        editor.dispatchEvent(new Event('scroll'));
      });
      const box = await page.$eval('#screen', (c) => {
        const r = c.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
      });
      await page.mouse.move(box.x + box.w * 0.42, box.y + box.h * 0.4);
      await page.screenshot({ path: o.screenshot });
      console.log(`screenshot: ${o.screenshot}`);
    }
    check('no errors in the page', problems.length === 0, problems.join('; '));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

try {
  await main();
} catch (e) {
  ++failed;
  console.log(`FAIL the test could not run: ${e.stack || e}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
