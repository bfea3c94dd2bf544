// The playground page: an editor for a host script, the driver's screen after
// any line of it, and what the run printed. Every view of a line re-runs the
// script from the start up to that line in the WebAssembly module, with the
// same runner the sis20x program uses.
'use strict';

(async function () {
  const Width = 1280;
  const Height = 1024;
  const AllLines = -1;
  // The standard 16-colour BIOS palette, as the PNG pictures use it.
  const Palette = [
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  ];
  // ImageData is RGBA bytes: on a little-endian machine one pixel reads as
  // 0xAABBGGRR.
  const PaletteWords = Uint32Array.from(Palette, (c) =>
    (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff)) >>> 0);

  const $ = (id) => document.getElementById(id);
  const editor = $('script');
  const gutter = $('gutter');
  const marks = $('marks');
  const slider = $('line');
  const canvas = $('screen');
  const context = canvas.getContext('2d');
  const image = context.createImageData(Width, Height);
  const imageWords = new Uint32Array(image.data.buffer);

  const mod = await Sis20xModule();
  const api = {
    run: mod.cwrap('sis_run', 'number', ['number', 'number']),
    output: mod.cwrap('sis_output', 'string', []),
    errorCount: mod.cwrap('sis_error_count', 'number', []),
    errorLine: mod.cwrap('sis_error_line', 'number', ['number']),
    errorIsExpectation: mod.cwrap('sis_error_is_expectation', 'number', ['number']),
    errorMessage: mod.cwrap('sis_error_message', 'string', ['number']),
    screen: mod.cwrap('sis_screen', 'number', []),
    state: mod.cwrap('sis_state', 'string', []),
    png: mod.cwrap('sis_png', 'number', []),
    pngSize: mod.cwrap('sis_png_size', 'number', []),
  };

  // The script as the module holds it, encoded once for every run of it.
  let loaded = { text: null, pointer: 0 };
  function load(text) {
    if (loaded.text === text) return loaded.pointer;
    if (loaded.pointer) mod._free(loaded.pointer);
    const bytes = mod.lengthBytesUTF8(text) + 1;
    const pointer = mod._malloc(bytes);
    mod.stringToUTF8(text, pointer, bytes);
    loaded = { text, pointer };
    return pointer;
  }

  const view = {
    line: 0,        // the screen shows the state after this line (0: before the first)
    lines: 1,       // lines of the script as last run
    result: { exitCode: 0, output: [], errors: [] },
    state: {},
    timing: null,
  };

  function lineCount(text) {
    if (text.length === 0) return 0;
    const n = text.split('\n').length;
    return text.endsWith('\n') ? n - 1 : n;
  }

  // Runs the editor's script up to `line` (AllLines: every line) and shows it.
  function runTo(line) {
    const text = editor.value;
    const start = performance.now();
    const exitCode = api.run(load(text), line);
    const ran = performance.now();
    const errors = [];
    for (let i = 0; i < api.errorCount(); ++i) {
      errors.push({ line: api.errorLine(i), message: api.errorMessage(i), expectation: api.errorIsExpectation(i) === 1 });
    }
    const output = api.output().split('\n');
    if (output[output.length - 1] === '') output.pop();
    view.lines = lineCount(text);
    view.line = line === AllLines ? view.lines : Math.min(line, view.lines);
    view.result = { exitCode, output, errors };
    view.state = JSON.parse(api.state() || '{}');
    drawScreen();
    const drawn = performance.now();
    showResult();
    view.timing = { line: view.line, runMs: ran - start, drawMs: drawn - ran, totalMs: performance.now() - start };
    $('timing').textContent =
      `line ${view.line}: run ${view.timing.runMs.toFixed(1)} ms, drawn ${view.timing.drawMs.toFixed(1)} ms`;
    return view.result;
  }

  function screenView() {
    const at = api.screen();
    return mod.HEAPU8.subarray(at, at + Width * Height);
  }

  function drawScreen() {
    const pixels = screenView();
    for (let i = 0; i < pixels.length; ++i) imageWords[i] = PaletteWords[pixels[i] & 15];
    context.putImageData(image, 0, 0);
  }

  function showResult() {
    slider.max = String(view.lines);
    slider.value = String(view.line);
    $('line-label').textContent = String(view.line);
    $('output').textContent = view.result.output.join('\n');
    const list = $('errors');
    list.replaceChildren(...view.result.errors.map((e) => {
      const item = document.createElement('li');
      item.textContent = e.message;
      item.dataset.line = String(e.line);
      if (e.expectation) item.classList.add('expectation');
      item.addEventListener('click', () => moveCaretTo(e.line));
      return item;
    }));
    const rows = Object.entries(view.state).map(([key, value]) => {
      const row = document.createElement('tr');
      const name = document.createElement('td');
      const shown = document.createElement('td');
      name.textContent = key;
      shown.textContent = Array.isArray(value) ? value.join(', ') : String(value);
      row.append(name, shown);
      return row;
    });
    $('state').tBodies[0].replaceChildren(...rows);
    markLines();
  }

  // The gutter's numbers and the bands behind the text: the line the screen
  // shows and every line an error names.
  function markLines() {
    const count = Math.max(lineCount(editor.value), 1);
    if (gutter.childElementCount !== count) {
      const numbers = [];
      for (let n = 1; n <= count; ++n) {
        const d = document.createElement('div');
        d.textContent = String(n);
        numbers.push(d);
      }
      gutter.replaceChildren(...numbers);
    }
    for (const d of gutter.querySelectorAll('.error, .current')) d.classList.remove('error', 'current');
    const bands = [];
    const band = (line, kind) => {
      const number = gutter.children[line - 1];
      if (number) number.classList.add(kind);
      const d = document.createElement('div');
      d.className = kind;
      d.dataset.line = String(line);
      d.style.top = `calc(4px + ${line - 1} * var(--line))`;
      bands.push(d);
    };
    if (view.line > 0) band(view.line, 'current');
    for (const e of view.result.errors) if (e.line > 0) band(e.line, 'error');
    marks.replaceChildren(...bands);
    syncScroll();
  }

  function syncScroll() {
    gutter.scrollTop = editor.scrollTop;
    marks.style.transform = `translate(${-editor.scrollLeft}px, ${-editor.scrollTop}px)`;
  }

  function caretLine() {
    return editor.value.slice(0, editor.selectionStart).split('\n').length;
  }

  function moveCaretTo(line) {
    if (line <= 0) return;
    const lines = editor.value.split('\n');
    let at = 0;
    for (let i = 0; i < line - 1 && i < lines.length; ++i) at += lines[i].length + 1;
    editor.focus();
    editor.setSelectionRange(at, at);
    const style = getComputedStyle(editor);
    const lineHeight = parseFloat(style.lineHeight);
    editor.scrollTop = Math.max(0, (line - 1) * lineHeight - editor.clientHeight / 2);
    syncScroll();
  }

  // A step goes to the next line that does something: blank and comment lines
  // change nothing.
  function nextActiveLine(after) {
    const lines = editor.value.split('\n');
    const total = lineCount(editor.value);
    for (let n = after + 1; n <= total; ++n) {
      if (!/^\s*(#.*)?$/.test(lines[n - 1])) return n;
    }
    return total;
  }

  function step() {
    const from = loaded.text === editor.value ? view.line : 0;
    return runTo(nextActiveLine(from));
  }

  function setZoom(value) {
    const wrap = $('screen-wrap');
    const cx = (wrap.scrollLeft + wrap.clientWidth / 2) / Math.max(canvas.clientWidth, 1);
    const cy = (wrap.scrollTop + wrap.clientHeight / 2) / Math.max(canvas.clientHeight, 1);
    if (value === 'fit') {
      canvas.classList.add('fit');
      canvas.style.width = '';
      canvas.style.height = '';
    } else {
      canvas.classList.remove('fit');
      canvas.style.width = `${Width * Number(value)}px`;
      canvas.style.height = `${Height * Number(value)}px`;
    }
    wrap.scrollLeft = cx * canvas.clientWidth - wrap.clientWidth / 2;
    wrap.scrollTop = cy * canvas.clientHeight - wrap.clientHeight / 2;
  }

  function showPixel(event) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - r.left) * Width) / r.width);
    const y = Math.floor(((event.clientY - r.top) * Height) / r.height);
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    const value = screenView()[y * Width + x];
    const colour = '#' + Palette[value & 15].toString(16).padStart(6, '0').toUpperCase();
    const info = $('pixel');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = colour;
    info.replaceChildren(`x=${x} y=${y} value=${value} colour ${colour}`, swatch);
    info.dataset.x = String(x);
    info.dataset.y = String(y);
    info.dataset.value = String(value);
  }

  function pngBytes() {
    const at = api.png();
    return mod.HEAPU8.slice(at, at + api.pngSize());
  }

  function downloadPng() {
    const url = URL.createObjectURL(new Blob([pngBytes()], { type: 'image/png' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = `${$('examples').value || 'screen'}.png`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // The examples, in the menu and in the address's #example=NAME.
  const examples = window.SIS_EXAMPLES || [];
  const menu = $('examples');
  for (const e of examples) menu.append(new Option(e.name, e.name));
  function showExample(name) {
    const e = examples.find((x) => x.name === name);
    if (!e) return false;
    menu.value = name;
    editor.value = e.text;
    editor.scrollTop = 0;
    runTo(AllLines);
    return true;
  }

  menu.addEventListener('change', () => showExample(menu.value));
  $('run').addEventListener('click', () => runTo(AllLines));
  $('step').addEventListener('click', step);
  $('to-cursor').addEventListener('click', () => runTo(caretLine()));
  slider.addEventListener('input', () => runTo(Number(slider.value)));
  $('zoom').addEventListener('change', (e) => setZoom(e.target.value));
  $('png').addEventListener('click', downloadPng);
  canvas.addEventListener('mousemove', showPixel);
  editor.addEventListener('scroll', syncScroll);
  editor.addEventListener('input', markLines);
  editor.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      runTo(AllLines);
    } else if (e.key === 'F10') {
      e.preventDefault();
      step();
    } else if (e.key === 'F8') {
      e.preventDefault();
      runTo(caretLine());
    } else if (e.key === 'Tab') {
      e.preventDefault();
      editor.setRangeText('  ', editor.selectionStart, editor.selectionEnd, 'end');
      markLines();
    }
  });

  // For automation and the browser test.
  window.sis20x = {
    // Puts the text into the editor and runs every line: {output, errors},
    // output the printed lines, errors [{line, message, expectation}].
    run(text) {
      editor.value = text;
      const r = runTo(AllLines);
      return { output: r.output.slice(), errors: r.errors.map((e) => ({ ...e })), exitCode: r.exitCode };
    },
    runTo(line) {
      const r = runTo(line);
      return { output: r.output.slice(), errors: r.errors.map((e) => ({ ...e })), exitCode: r.exitCode };
    },
    step() {
      step();
      return view.line;
    },
    line: () => view.line,
    lines: () => view.lines,
    screen: () => screenView().slice(),
    state: () => JSON.parse(api.state() || '{}'),
    png: pngBytes,
    timing: () => ({ ...view.timing }),
    examples: () => examples.map((e) => e.name),
  };

  const wanted = new URLSearchParams(location.hash.slice(1)).get('example');
  if (!showExample(wanted) && !showExample('demo') && examples.length) showExample(examples[0].name);
  document.body.dataset.ready = 'true';
})().catch((error) => {
  document.body.dataset.ready = 'failed';
  document.body.prepend(`The playground could not start: ${error}`);
  throw error;
});
