// Writes the example scripts into one script for the page:
//   node bundle_examples.mjs OUT.js EXAMPLE.host...
// Each example becomes {name, text}, in the order of the file names.
import fs from 'node:fs';
import path from 'node:path';

const [out, ...files] = process.argv.slice(2);
const examples = files
  .slice()
  .sort()
  .map((f) => ({ name: path.basename(f, '.host'), text: fs.readFileSync(f, 'latin1') }));
fs.writeFileSync(out, '// Generated from examples/*.host; do not edit.\nwindow.SIS_EXAMPLES = ' +
  JSON.stringify(examples, null, 1) + ';\n');
